#include "transacao/copias.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

#include "comum/apagar.h"
#include "comum/gravacao.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/modos.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes and permission bits into a new file, with the system's
// own reason on a failure (a full disk says so).
void copiarArquivo(const fs::path& origem, const fs::path& destino, std::error_code& erro,
                   const std::atomic<bool>* parar) {
  // Non-blocking: a FIFO must fail, not hang the copy.
  int de = open(origem.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (de >= 0 && (fstat(de, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(de);
    de = -1;
    errno = ENOTSUP;
  }
  int para = de < 0 ? -1
                    : open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
  bool certo = para >= 0 && copiarBytes(de, para, parar) && fchmod(para, info.st_mode & 07777) == 0;
  if (!certo) erro = {errno, std::generic_category()};
  // Written back from now on: the flush before the first replace then
  // finds little left to wait for.
  if (certo) sync_file_range(para, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (para >= 0 && close(para) != 0 && certo) erro = {errno, std::generic_category()};
  if (de >= 0) close(de);
}

// A file the package replaces is kept by a second link instead of a copy
// of its bytes: the rename that installs the new one leaves the old one,
// whole, to the copy alone, and nothing is copied or freed. Only a file
// with no other link is shared so, and only until its replacement: a file
// linked from elsewhere (or a twin the package does not ship) would stay
// shared with the copy after the update. Where a link cannot be made
// (another volume), the bytes are copied.
void guardarArquivo(const fs::path& origem, const fs::path& destino, const fs::path& substituto,
                    std::error_code& erro, const std::atomic<bool>* parar) {
  struct stat antigo, novo;
  if (!substituto.empty() && lstat(origem.c_str(), &antigo) == 0 && S_ISREG(antigo.st_mode) &&
      antigo.st_nlink == 1 && lstat(substituto.c_str(), &novo) == 0 && S_ISREG(novo.st_mode) &&
      link(origem.c_str(), destino.c_str()) == 0)
    return;
  copiarArquivo(origem, destino, erro, parar);
}

// A copy of a tree as it is: links stay links, files keep their bits, and
// each folder gets its own mode once it is full (a read-only folder too).
// novo, when given, is where the package holds the same tree.
void copiarComoEsta(const fs::path& origem, const fs::path& destino, std::error_code& erro,
                    const std::atomic<bool>* parar, const fs::path& novo = {}) {
  std::error_code ignorado;
  fs::file_status tipo = fs::symlink_status(origem, ignorado);
  if (fs::is_symlink(tipo)) return fs::copy_symlink(origem, destino, erro);
  if (!fs::is_directory(tipo)) return guardarArquivo(origem, destino, novo, erro, parar);
  PastasAbertas pastas;
  fs::create_directory(destino, erro);
  if (erro) return;
  pastas.abrir(destino, fs::status(origem, ignorado).permissions(), erro);
  // A folder that cannot be read is an error: a copy without it is not whole.
  fs::recursive_directory_iterator it(origem, fs::directory_options::none, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    fs::path relativo = it->path().lexically_relative(origem);
    fs::path alvo = destino / relativo;
    if (it->is_symlink(erro)) {
      fs::copy_symlink(it->path(), alvo, erro);
    } else if (it->is_directory(erro)) {
      fs::create_directory(alvo, erro);
      if (!erro) pastas.abrir(alvo, it->status(erro).permissions(), erro);
    } else if (!erro) {
      guardarArquivo(it->path(), alvo, novo.empty() ? novo : novo / relativo, erro, parar);
    }
    if (erro) break;  // increment would clear it
  }
  pastas.fechar();
}

// A half copy (a full disk) must not pass for a whole one, nor keep the disk full.
std::string apagarIncompleta(const fs::path& copia) {
  std::error_code erro;
  apagarTudo(copia, erro);
  if (erro) return "; não consegui apagar a cópia incompleta " + u8(copia) + ": " + erro.message();
  return "; a cópia incompleta foi apagada";
}

// The entries directly inside raiz. A folder that cannot be opened has none;
// an error half-way through is thrown to the step's guard.
std::vector<fs::directory_entry> entradasDe(const fs::path& raiz) {
  std::vector<fs::directory_entry> entradas;
  std::error_code erro;
  fs::directory_iterator it(raiz, erro);
  if (erro) return entradas;
  for (; it != fs::directory_iterator(); ++it) entradas.push_back(*it);
  return entradas;
}

// The data folders found in raiz (any letter case), in catalogue order.
std::vector<fs::directory_entry> pastasDeDados(const fs::path& raiz, const Produto& p) {
  std::vector<fs::directory_entry> entradas = entradasDe(raiz), achadas;
  for (const std::string& dado : p.dados)
    for (const fs::directory_entry& entrada : entradas)
      if (minusculas(u8(entrada.path().filename())) == minusculas(dado) &&
          entrada.is_directory())  // throws when the type cannot be read
        achadas.push_back(entrada);
  return achadas;
}

CopiaDeDados copiarPastaDeDados(const fs::directory_entry& entrada, const fs::path& copiaDosDados,
                                const std::atomic<bool>* parar) {
  CopiaDeDados feita{u8(entrada.path().filename()), "", {}};
  fs::path destino = copiaDosDados / entrada.path().filename();
  std::error_code erro;
  fs::path origem = entrada.path();
  if (entrada.is_symlink()) {
    // A copy of the link alone would keep nothing if the data were lost.
    origem = fs::canonical(entrada.path());
    feita.alvoDoLink = u8(origem);
  }
  fs::create_directories(copiaDosDados, erro);
  copiarComoEsta(origem, destino, erro, parar);
  if (erro)
    throw std::runtime_error("não consegui copiar " + u8(entrada.path()) + " para " +
                             u8(copiaDosDados) + ": " + erro.message() +
                             apagarIncompleta(copiaDosDados));
  feita.medida = medir(origem);
  Medida copia = medir(destino);
  if (feita.medida.arquivos != copia.arquivos || feita.medida.bytes != copia.bytes)
    throw std::runtime_error("a cópia de " + feita.nome + " não confere (" +
                             std::to_string(copia.arquivos) + " de " +
                             std::to_string(feita.medida.arquivos) + " arquivos, " +
                             mb(copia.bytes) + " de " + mb(feita.medida.bytes) + ")");
  return feita;
}

// Each data folder found copied under copiaDosDados.
std::vector<CopiaDeDados> copiarTodosOsDados(const fs::path& raiz, const Produto& p,
                                             const fs::path& copiaDosDados,
                                             const std::atomic<bool>* parar) {
  std::vector<CopiaDeDados> feitas;
  for (const fs::directory_entry& entrada : pastasDeDados(raiz, p))
    feitas.push_back(copiarPastaDeDados(entrada, copiaDosDados, parar));
  return feitas;
}

void registrarCopiasDeDados(const Face& face, const std::vector<CopiaDeDados>& feitas,
                           const fs::path& copiaDosDados) {
  for (const CopiaDeDados& f : feitas) {
    if (!f.alvoDoLink.empty())
      face.registrar(f.nome + " é um link para " + f.alvoDoLink + ": a cópia guarda os dados de lá");
    face.registrar("cópia de " + f.nome + ": " + std::to_string(f.medida.arquivos) + " arquivos, " +
              mb(f.medida.bytes) + " -> " + u8(copiaDosDados));
  }
}

// The program's size as kept.
int64_t copiarTodoOPrograma(const fs::path& raiz, const Produto& p, const fs::path& copiaDoPrograma,
                            const fs::path& pastaDoPacote) {
  std::error_code erro;
  apagarTudo(copiaDoPrograma, erro);
  if (!erro) fs::create_directories(copiaDoPrograma, erro);
  if (erro)
    throw std::runtime_error("não consegui criar " + u8(copiaDoPrograma) + ": " + erro.message());
  for (const fs::directory_entry& entrada : entradasDe(raiz)) {
    fs::path nome = entrada.path().filename();
    if (pastaProtegida(u8(nome), p)) continue;
    fs::path novo = pastaDoPacote.empty() ? pastaDoPacote : pastaDoPacote / nome;
    copiarComoEsta(entrada.path(), copiaDoPrograma / nome, erro, nullptr, novo);
    if (erro)
      throw std::runtime_error("não consegui guardar " + u8(entrada.path()) + ": " +
                               erro.message() + apagarIncompleta(copiaDoPrograma));
  }
  return medir(copiaDoPrograma).bytes;
}

// A folder made ahead, renamed to where its turn would have made it.
bool renomear(const fs::path& feita, const fs::path& destino) {
  std::error_code erro;
  fs::create_directories(destino.parent_path(), erro);
  fs::rename(feita, destino, erro);
  return !erro;
}

// The copy's file replaced by a copy of its bytes, in a folder opened for
// the moment when it is read-only.
bool duplicar(const fs::path& arquivo) {
  fs::path pasta = arquivo.parent_path();
  struct stat daPasta;
  bool fechada = stat(pasta.c_str(), &daPasta) == 0 && !(daPasta.st_mode & S_IWUSR);
  if (fechada) chmod(pasta.c_str(), (daPasta.st_mode & 07777) | S_IRWXU);
  fs::path novo;
  struct stat info;
  int de = open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int para = de < 0 ? -1 : criarAoLado(arquivo, 0600, novo);
  bool certo = para >= 0 && fstat(de, &info) == 0 && copiarBytes(de, para) &&
               fchmod(para, info.st_mode & 07777) == 0;
  if (para >= 0 && close(para) != 0) certo = false;
  if (de >= 0) close(de);
  if (certo) certo = rename(novo.c_str(), arquivo.c_str()) == 0;
  if (!certo && para >= 0) unlink(novo.c_str());
  if (fechada) chmod(pasta.c_str(), daPasta.st_mode & 07777);
  return certo;
}

// Whether the volume that holds pasta keeps file times in whole seconds:
// a file made there now carries no fraction. A fine clock may land on a
// whole second now and then, so a few files a tick apart are tried.
bool horasInteiras(const fs::path& pasta) {
  fs::path sonda = pasta / ".sonda-do-relogio";
  for (int tentativa = 0; tentativa < 3; tentativa++) {
    int fd = open(sonda.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    struct stat info;
    bool fracao = fstat(fd, &info) == 0 && info.st_ctim.tv_nsec != 0;
    close(fd);
    unlink(sonda.c_str());
    if (fracao) return false;
    timespec tique{0, 11000000};
    nanosleep(&tique, nullptr);
  }
  return true;
}

}  // namespace

const char* const PREFIXO_PARCIAL = ".parcial-";

fs::path nomeParcial(const fs::path& copia) {
  return copia.parent_path() / (PREFIXO_PARCIAL + copia.filename().native());
}

int separarCopia(const fs::path& raiz, const fs::path& copiaDoPrograma) {
  int falhas = 0;
  std::error_code erro;
  if (!fs::is_directory(fs::symlink_status(copiaDoPrograma, erro))) return 0;
  fs::recursive_directory_iterator it(copiaDoPrograma, fs::directory_options::none, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    struct stat naCopia, naRaiz;
    if (lstat(it->path().c_str(), &naCopia) != 0 || !S_ISREG(naCopia.st_mode) ||
        naCopia.st_nlink < 2)
      continue;
    fs::path instalado = raiz / it->path().lexically_relative(copiaDoPrograma);
    if (lstat(instalado.c_str(), &naRaiz) != 0 || naRaiz.st_dev != naCopia.st_dev ||
        naRaiz.st_ino != naCopia.st_ino)
      continue;
    if (!duplicar(it->path())) falhas++;
  }
  return falhas + (erro ? 1 : 0);
}

fs::path nomearCopiaDosDados(const Instalacao& i, std::time_t agora) {
  std::tm local{};
  localtime_r(&agora, &local);
  char carimbo[32];
  std::strftime(carimbo, sizeof carimbo, "%Y%m%d-%H%M%S", &local);
  // Two runs in the same second each get a folder of their own.
  fs::path dosDados = i.copias() / ("antes-da-atualizacao-" + std::string(carimbo));
  std::error_code erro;
  for (int n = 2; fs::exists(fs::symlink_status(dosDados, erro)); n++)
    dosDados = i.copias() / ("antes-da-atualizacao-" + std::string(carimbo) + "-" + std::to_string(n));
  return dosDados;
}

int copiarDados(Face& face, const fs::path& raiz, const Produto& p, const fs::path& copiaDosDados,
                CopiaAntecipada* antecipada) {
  if (p.dados.empty()) return CONTINUA;
  try {
    face.diz("Cópia de segurança", "Guardando uma cópia dos dados (" + p.dadosTexto + ")...", -1);
    std::optional<std::vector<CopiaDeDados>> feitas;
    if (antecipada) feitas = antecipada->adotar(copiaDosDados);
    if (!feitas) {
      // Made under a name no one takes for a whole copy; a run that dies
      // here leaves it to the next one to remove (limparRestos).
      fs::path parcial = nomeParcial(copiaDosDados);
      std::error_code erro;
      apagarTudo(parcial, erro);
      feitas = copiarTodosOsDados(raiz, p, parcial, nullptr);
      if (!feitas->empty()) {
        sincronizar(parcial, erro);
        if (!erro) fs::rename(parcial, copiaDosDados, erro);
        if (erro)
          throw std::runtime_error("não consegui gravar " + u8(copiaDosDados) + ": " +
                                   erro.message() + apagarIncompleta(parcial));
      }
    }
    registrarCopiasDeDados(face, *feitas, copiaDosDados);
    if (!feitas->empty()) face.noConsole("Cópia de segurança dos dados: " + u8(copiaDosDados) + "\n");
  } catch (const std::exception& e) {
    return face.falha(std::string("cópia de segurança dos dados: ") + e.what());
  }
  return CONTINUA;
}

int copiarPrograma(Face& face, const fs::path& raiz, const Produto& p, bool instalacaoNova,
                   const fs::path& copiaDoPrograma, const fs::path& pastaDoPacote) {
  if (instalacaoNova) return CONTINUA;
  try {
    face.diz("Cópia de segurança",
        "Guardando uma cópia do programa atual (para voltar, se algo falhar)...", -1);
    int64_t bytes = copiarTodoOPrograma(raiz, p, copiaDoPrograma, pastaDoPacote);
    face.registrar("programa anterior guardado em " + u8(copiaDoPrograma) + " (" + mb(bytes) + ")");
  } catch (const std::exception& e) {
    return face.falha(std::string("cópia do programa atual: ") + e.what());
  }
  return CONTINUA;
}

CopiaAntecipada::CopiaAntecipada(const fs::path& raiz, const Produto& p,
                                 const fs::path& pastaDeTrabalho, double tamanhoDoPacote)
    : pasta_(pastaDeTrabalho / "copia-dos-dados"), raiz_(raiz), p_(p) {
  // Only where it can be renamed into place; a size nobody could download
  // leaves it to its turn.
  struct stat daRaiz, doTrabalho;
  if (p.dados.empty() || stat(raiz.c_str(), &daRaiz) != 0 ||
      stat(pastaDeTrabalho.c_str(), &doTrabalho) != 0 || daRaiz.st_dev != doTrabalho.st_dev ||
      !(tamanhoDoPacote >= 0 && tamanhoDoPacote < 1e15) || horasInteiras(pastaDeTrabalho))
    return;
  auto pacote = static_cast<int64_t>(tamanhoDoPacote);
  linha_ = linhaSemSinais([this, pacote] { copiar(pacote); });
  iniciada_ = linha_.joinable();
}

CopiaAntecipada::~CopiaAntecipada() {
  parar_ = true;
  esperar();
}

// Where it cannot take the room the download needs: otherwise it is made
// at its turn.
bool CopiaAntecipada::cabe(int64_t pacote) const {
  std::error_code erro;
  fs::space_info espaco = fs::space(raiz_, erro);
  if (erro) return false;
  int64_t bloco = blocoDoVolume(raiz_);
  int64_t precisa = pacote;
  for (const fs::directory_entry& entrada : pastasDeDados(raiz_, p_))
    precisa += medir(entrada.path(), bloco).bytes;
  return espaco.available > static_cast<uintmax_t>(precisa);
}

void CopiaAntecipada::copiar(int64_t pacote) {
  // File times come from this clock: a change made after this instant
  // shows a later (or the same) change time.
  clock_gettime(CLOCK_REALTIME_COARSE, &inicio_);
  try {
    if (cabe(pacote)) feitas_ = copiarTodosOsDados(raiz_, p_, pasta_, &parar_);
  } catch (const std::exception&) {
    // Made again at its turn, where the failure is reported.
    feitas_.reset();
    std::error_code ignorado;
    apagarTudo(pasta_, ignorado);
  }
}

void CopiaAntecipada::esperar() {
  if (linha_.joinable()) linha_.join();
}

bool CopiaAntecipada::iniciada() const { return iniciada_; }

// The data as they are now are the data that were copied: the same folders,
// and nothing in them (entry, contents, mode) changed since the copy began.
bool CopiaAntecipada::aindaIgual() const {
  auto mudou = [this](const fs::path& caminho) {
    struct stat info;
    if (lstat(caminho.c_str(), &info) != 0) return true;
    return info.st_ctim.tv_sec > inicio_.tv_sec ||
           (info.st_ctim.tv_sec == inicio_.tv_sec && info.st_ctim.tv_nsec >= inicio_.tv_nsec);
  };
  try {
    std::vector<fs::directory_entry> agora = pastasDeDados(raiz_, p_);
    if (agora.size() != feitas_->size()) return false;
    for (size_t i = 0; i < agora.size(); i++) {
      if (u8(agora[i].path().filename()) != (*feitas_)[i].nome || mudou(agora[i].path()))
        return false;
      fs::path origem = fs::canonical(agora[i].path());  // a link: where it leads
      if (mudou(origem)) return false;
      for (fs::recursive_directory_iterator it(origem), fim; it != fim; ++it)
        if (mudou(it->path())) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int64_t CopiaAntecipada::ocupa() {
  esperar();
  return feitas_ ? medir(pasta_, blocoDoVolume(pasta_)).bytes : 0;
}

void CopiaAntecipada::descartar() {
  esperar();
  feitas_.reset();
  std::error_code ignorado;
  apagarTudo(pasta_, ignorado);
}

std::optional<std::vector<CopiaDeDados>> CopiaAntecipada::adotar(const fs::path& destino) {
  esperar();
  std::optional<std::vector<CopiaDeDados>> feitas;
  if (feitas_ && aindaIgual()) feitas.swap(feitas_);
  // Nothing found to copy leaves no folder, as at its turn.
  if (feitas && !feitas->empty() && !renomear(pasta_, destino)) feitas.reset();
  feitas_.reset();
  std::error_code ignorado;
  apagarTudo(pasta_, ignorado);
  return feitas;
}
