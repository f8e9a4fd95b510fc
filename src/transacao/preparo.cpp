#include "transacao/preparo.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "canal/comandos.h"
#include "comum/apagar.h"
#include "comum/sinais.h"
#include "comum/console.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/copias.h"
#include "transacao/substituicao.h"

namespace fs = std::filesystem;

namespace {

bool arquivoComum(const fs::path& caminho) {
  std::error_code erro;
  return fs::is_regular_file(fs::symlink_status(caminho, erro));
}

// While tar writes the new files, they are sent on to the disk every so
// often (on a thread: the main one waits for tar), so that the flush before
// the first replace finds little left to write.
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

bool abrirPacote(const std::vector<std::string>& tar, const fs::path& pastaNova, bool tela) {
  GravacaoDuranteOTar gravacao(pastaNova);
  return rodar(tar, tela) == 0;
}

}  // namespace

Medida medir(const fs::path& caminho, int64_t bloco, const fs::path& substituto) {
  Medida m;
  // What a file of this size takes on a volume of this block size.
  auto ocupa = [bloco](uintmax_t tamanho) {
    int64_t t = static_cast<int64_t>(std::min<uintmax_t>(tamanho, INT64_MAX / 2));
    return (t + bloco - 1) / bloco * bloco;
  };
  std::error_code erro;
  fs::file_status tipo = fs::status(caminho, erro);
  if (erro || !fs::exists(tipo)) return m;
  if (fs::is_regular_file(tipo)) {
    if (!substituto.empty() && arquivoComum(caminho) && arquivoComum(substituto)) return m;
    uintmax_t tamanho = fs::file_size(caminho, erro);
    return {1, erro ? 0 : ocupa(tamanho)};
  }
  fs::recursive_directory_iterator it(caminho, fs::directory_options::skip_permission_denied, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    if (!substituto.empty() && !it->is_symlink(e) &&
        arquivoComum(substituto / it->path().lexically_relative(caminho)))
      continue;
    m.arquivos++;
    uintmax_t tamanho = it->file_size(e);
    if (!e) m.bytes += ocupa(tamanho);
  }
  return m;
}

std::string mb(int64_t bytes) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return texto;
}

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

int64_t blocoDoVolume(const fs::path& pasta) {
  struct statvfs volume;
  if (statvfs(pasta.c_str(), &volume) != 0 || volume.f_frsize == 0) return 4096;
  return static_cast<int64_t>(volume.f_frsize);
}

int64_t espacoNecessario(const fs::path& pastaDoPacote, const fs::path& raiz, const Produto& p,
                         bool instalacaoNova) {
  int64_t bloco = blocoDoVolume(raiz);
  int64_t necessario = 0;
  // Only where the volume has them are replaced files kept by a second link.
  bool ligados = pathconf(raiz.c_str(), _PC_LINK_MAX) > 1;
  std::error_code erro;
  // Only what will be installed: protected names in the package never are.
  for (fs::directory_iterator it(pastaDoPacote, erro); !erro && it != fs::directory_iterator();
       it.increment(erro))
    if (!pastaProtegida(u8(it->path().filename()), p)) necessario += medir(it->path(), bloco).bytes;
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

int prepararPacote(const fs::path& arquivoPacote, const fs::path& pastaNova, const fs::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova,
                   fs::path& pastaDoPacote, CopiaAntecipada* antecipada) {
  std::error_code erro;
  fs::create_directories(pastaNova, erro);
  diz("Abrindo o pacote", "Assinatura conferida.\nAbrindo o pacote...", -1);
  bool tela = aberta();
  if (!tela) std::cout << std::flush;
  std::vector<std::string> tar = {"tar", "-xzf", u8(arquivoPacote), "-C", u8(pastaNova)};
  bool aberto = abrirPacote(tar, pastaNova, tela);
  int64_t guardado = antecipada ? antecipada->ocupa() : 0;
  if (!aberto && antecipada && antecipada->iniciada()) {
    // The data copy made meanwhile may have taken its room: once more, without it.
    antecipada->descartar();
    guardado = 0;
    apagarTudo(pastaNova, erro);
    fs::create_directories(pastaNova, erro);
    aberto = abrirPacote(tar, pastaNova, tela);
  }
  if (!aberto) return falha("não consegui abrir o pacote.");
  // Unpacked, it is not needed any more; kept, it would be written to the
  // disk with the safety copies for nothing.
  fs::remove(arquivoPacote, erro);
  comecarAGravar(pastaNova);

  pastaDoPacote = acharPastaDoPacote(pastaNova);
  if (pastaDoPacote.empty()) return falha("o pacote está vazio.");

  if (instaladorGeral) {
    fs::create_directories(raiz, erro);
    if (erro) return falha("não consegui criar a pasta " + u8(raiz) + ": " + erro.message());
  }

  int64_t necessario = espacoNecessario(pastaDoPacote, raiz, p, instalacaoNova);
  fs::space_info espaco = fs::space(raiz, erro);
  if (erro) return CONTINUA;  // unknown (some network file systems): no check
  int64_t livre = static_cast<int64_t>(std::min<uintmax_t>(espaco.available, INT64_MAX / 2));
  livre += guardado;
  if (livre < necessario)
    return falha("falta espaço no disco: precisa de " + mb(necessario) + " livres e há " +
                 mb(livre) + ".");
  return CONTINUA;
}
