#include "transacao/preparo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "comum/apagar.h"
#include "comum/processos.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/copias.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

namespace {

// While tar writes the new files, they are sent on to the disk every so
// often (on a thread: the main one waits for tar), so that the flush before
// the first replace finds little left to write. The thread shares only
// fim_, under the mutex; it is joined before tar's folder is used or removed.
class GravacaoDuranteOTar {
 public:
  explicit GravacaoDuranteOTar(const fs::path& pasta)
      : linha_(linhaSemSinais([this, pasta] { gravarAteOFim(pasta); })) {}
  ~GravacaoDuranteOTar() {
    {
      std::lock_guard<std::mutex> trava(mutex_);
      fim_ = true;
    }
    acordar_.notify_one();
    if (linha_.joinable()) linha_.join();
  }
  GravacaoDuranteOTar(const GravacaoDuranteOTar&) = delete;
  GravacaoDuranteOTar& operator=(const GravacaoDuranteOTar&) = delete;

 private:
  void gravarAteOFim(const fs::path& pasta) {
    // Never more than half of a processor, however many files tar writes.
    auto pausa = std::chrono::steady_clock::duration(std::chrono::milliseconds(250));
    std::unique_lock<std::mutex> trava(mutex_);
    while (!acordar_.wait_for(trava, pausa, [this] { return fim_; })) {
      trava.unlock();
      auto inicio = std::chrono::steady_clock::now();
      comecarAGravar(pasta);
      pausa = std::max(pausa, std::chrono::steady_clock::now() - inicio);
      trava.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable acordar_;
  bool fim_ = false;
  std::thread linha_;
};

// What tar said when it failed: its first lines only (a full disk makes it
// complain once per file) and how many there were.
struct QueixasDoTar {
  std::vector<std::string> linhas;
  size_t total = 0;
};

bool abrirPacote(const std::vector<std::string>& tar, const fs::path& pastaNova,
                 QueixasDoTar& queixas) {
  GravacaoDuranteOTar gravacao(pastaNova);
  return rodarGuardandoErros(tar, 3, queixas.linhas, queixas.total) == 0;
}

// The reason: a full disk, which tar tells in words that vary ("Wrote
// only 4096 of 8192 bytes"), else the last part of tar's first complaint.
std::string motivoDoTar(const QueixasDoTar& queixas, const fs::path& pastaNova) {
  std::error_code erro;
  fs::space_info espaco = fs::space(pastaNova, erro);
  if (!erro && espaco.available < static_cast<uintmax_t>(blocoDoVolume(pastaNova)) * 4)
    return "o disco de " + u8(pastaNova.parent_path()) + " ficou cheio.";
  if (queixas.linhas.empty()) return "";
  const std::string& linha = queixas.linhas.front();
  size_t fim = linha.rfind(": ");
  return fim == std::string::npos ? linha : linha.substr(fim + 2);
}

int falhaDoTar(Face& face, const QueixasDoTar& queixas, const fs::path& pastaNova) {
  // tar's own lines reach a console, never the full screen.
  if (face.comandosNoTerminal()) {
    for (const std::string& linha : queixas.linhas) face.alertar(linha);
    if (queixas.total > queixas.linhas.size())
      face.alertar("(e mais " + std::to_string(queixas.total - queixas.linhas.size()) +
                   " linha(s) do tar)");
  }
  return face.falha("não consegui abrir o pacote.", motivoDoTar(queixas, pastaNova));
}

// Only files, folders and links are ever installed: a device, a FIFO or a
// socket in the package is refused before anything changes. The entry, or
// empty when there is none (or the tree cannot be read: the application
// then fails on it).
fs::path entradaEstranha(const fs::path& pasta) {
  std::error_code erro;
  fs::recursive_directory_iterator it(pasta, fs::directory_options::none, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    fs::file_status tipo = it->symlink_status(erro);
    if (erro) break;
    if (!fs::is_regular_file(tipo) && !fs::is_directory(tipo) && !fs::is_symlink(tipo))
      return it->path().lexically_relative(pasta);
  }
  return {};
}

// Whether a file renamed from a to b stays on one volume.
bool mesmoVolume(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

fs::path acharPastaDoPacote(const fs::path& pastaNova) {
  std::error_code erro;
  fs::path unica;
  int entradas = 0;
  for (fs::directory_iterator it(pastaNova, erro); !erro && it != fs::directory_iterator();
       it.increment(erro)) {
    unica = it->path();
    entradas++;
  }
  if (entradas == 0) return {};
  // A single link is not followed: it could lead anywhere on the disk.
  if (entradas == 1 && fs::is_directory(fs::symlink_status(unica, erro))) return unica;
  return pastaNova;
}

int64_t espacoNecessario(const fs::path& pastaDoPacote, const fs::path& raiz, const Produto& p,
                         bool instalacaoNova) {
  int64_t bloco = blocoDoVolume(raiz);
  int64_t necessario = 0;
  // Only where the volume has them are replaced files kept by a second link.
  bool ligados = pathconf(raiz.c_str(), _PC_LINK_MAX) > 1;
  std::error_code erro;
  // Only what will be installed: protected names in the package never are.
  // Unpacked on raiz's volume, the package already takes its room and is
  // moved in, not copied: it takes nothing more.
  if (!mesmoVolume(pastaDoPacote, raiz))
    for (fs::directory_iterator it(pastaDoPacote, erro); !erro && it != fs::directory_iterator();
         it.increment(erro))
      if (!pastaProtegida(u8(it->path().filename()), p))
        necessario += medir(it->path(), bloco).bytes;
  std::error_code erroNaRaiz;
  for (fs::directory_iterator it(raiz, erroNaRaiz); !erroNaRaiz && it != fs::directory_iterator();
       it.increment(erroNaRaiz)) {
    std::string nome = u8(it->path().filename());
    fs::path substituto = ligados ? pastaDoPacote / it->path().filename() : fs::path();
    if (dadoDoProduto(nome, p))
      necessario += medir(it->path(), bloco).bytes;
    else if (!instalacaoNova && !pastaProtegida(nome, p))
      necessario += medir(it->path(), bloco, substituto).bytes;
  }
  return necessario;
}

int prepararPacote(Face& face, const fs::path& arquivoPacote, const fs::path& pastaNova, const fs::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova,
                   fs::path& pastaDoPacote, CopiaAntecipada* antecipada) {
  std::error_code erro;
  fs::create_directories(pastaNova, erro);
  face.diz("Abrindo o pacote", "Assinatura conferida.\nAbrindo o pacote...", -1);
  std::vector<std::string> tar = {"tar", "-xzf", u8(arquivoPacote), "-C", u8(pastaNova)};
  QueixasDoTar queixas;
  bool aberto = abrirPacote(tar, pastaNova, queixas);
  int64_t guardado = antecipada ? antecipada->ocupa() : 0;
  if (!aberto && antecipada && antecipada->iniciada()) {
    // The data copy made meanwhile may have taken its room: once more, without it.
    antecipada->descartar();
    guardado = 0;
    apagarTudo(pastaNova, erro);
    fs::create_directories(pastaNova, erro);
    aberto = abrirPacote(tar, pastaNova, queixas);
  }
  if (!aberto) return falhaDoTar(face, queixas, pastaNova);
  fs::path estranha = entradaEstranha(pastaNova);
  if (!estranha.empty())
    return face.falha("o pacote traz " + u8(estranha) +
                      ", que não é arquivo, pasta nem link; nada dele foi instalado.");
  // Unpacked, a package in the work folder is not needed any more; kept,
  // it would be written to the disk with the safety copies for nothing.
  // The cache's stays: once installed it is the next update's base.
  if (arquivoPacote.parent_path() == pastaNova.parent_path()) fs::remove(arquivoPacote, erro);
  comecarAGravar(pastaNova);

  pastaDoPacote = acharPastaDoPacote(pastaNova);
  if (pastaDoPacote.empty()) return face.falha("o pacote está vazio.");

  if (instaladorGeral) {
    fs::create_directories(raiz, erro);
    if (erro) return face.falha("não consegui criar a pasta " + u8(raiz) + ": " + erro.message());
  }

  int64_t necessario = espacoNecessario(pastaDoPacote, raiz, p, instalacaoNova);
  fs::space_info espaco = fs::space(raiz, erro);
  if (erro) return CONTINUA;  // unknown (some network file systems): no check
  int64_t livre = static_cast<int64_t>(std::min<uintmax_t>(espaco.available, INT64_MAX / 2));
  livre += guardado;
  if (livre < necessario)
    return face.falha("falta espaço no disco: precisa de " + mb(necessario) + " livres e há " +
                 mb(livre) + ".");
  return CONTINUA;
}
