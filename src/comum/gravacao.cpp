/*
 * Replaces a file by creating a hidden one beside it, filling it and renaming it over the target.
 * Regular files and links share one loop that finds a free name. ArquivoNovo keeps its first
 * error, which turns later writes into no-ops, so callers can write freely and read the outcome
 * from concluir at the end.
 */
#include "comum/gravacao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// Hidden, and cut short so that the suffix never passes the name limit.
fs::path nomeAoLado(const fs::path& destino, unsigned sorte) {
  std::string nome = destino.filename().native();
  // 200 bytes plus the dot, ".novo-" and up to six digits make at most 213, under the common limit
  // of 255.
  if (nome.size() > 200) nome.resize(200);
  return destino.parent_path() / ("." + nome + ".novo-" + std::to_string(sorte % 1000000));
}

// Tries fresh names until criar makes one; criar fails with EEXIST on a
// name that is taken, so a name someone planted is skipped, never opened.
template <typename Criar>
bool criarComNomeNovo(const fs::path& destino, fs::path& temporario, Criar criar) {
  static unsigned contador = 0;
  for (int tentativa = 0; tentativa < 100; tentativa++) {
    // The counter moves on at each attempt, so files made within the same second still get
    // different names; unsigned overflow just wraps.
    unsigned sorte = static_cast<unsigned>(getpid()) * 7919u + ++contador * 104729u +
                     static_cast<unsigned>(std::time(nullptr));
    temporario = nomeAoLado(destino, sorte);
    if (criar(temporario)) return true;
    // Another error, such as a missing folder, would not go away with a new name.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

std::error_code erroDoSistema() { return {errno, std::generic_category()}; }

int criarAoLado(const fs::path& destino, mode_t modo, fs::path& temporario) {
  int fd = -1;
  criarComNomeNovo(destino, temporario, [&](const fs::path& nome) {
    fd = open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    return fd >= 0;
  });
  return fd;
}

bool criarLinkAoLado(const fs::path& destino, const fs::path& alvo, fs::path& temporario) {
  return criarComNomeNovo(destino, temporario, [&](const fs::path& nome) {
    return symlink(alvo.c_str(), nome.c_str()) == 0;
  });
}

ArquivoNovo::ArquivoNovo(const fs::path& destino) : destino_(destino) {
  fd_ = criarAoLado(destino, 0666, temporario_);
  if (fd_ < 0) {
    erro_ = erroDoSistema();
    return;
  }
  struct stat antigo;
  // lstat keeps a link's target from lending its mode. For a 0755 file, fchmod restores 0755
  // whatever the umask.
  if (lstat(destino.c_str(), &antigo) == 0 && S_ISREG(antigo.st_mode))
    mudarModo(antigo.st_mode & 0777);
}

ArquivoNovo::~ArquivoNovo() {
  // concluir sets fd_ to -1, so nothing is removed after it.
  if (fd_ < 0) return;
  close(fd_);
  unlink(temporario_.c_str());
}

void ArquivoNovo::escrever(const char* dados, size_t tamanho) {
  if (!erro_ && !escreverTudo(fd_, dados, tamanho)) erro_ = erroDoSistema();
}

bool escreverTudo(int fd, const char* dados, size_t tamanho) {
  while (tamanho > 0) {
    ssize_t n = write(fd, dados, tamanho);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // nothing written, nothing said: never wait on it
    if (n <= 0) return false;
    // A short write continues where it stopped: 4 of 10 bytes written leaves 6.
    dados += n;
    tamanho -= static_cast<size_t>(n);
  }
  return true;
}

bool escreverTudo(int fd, const std::string& texto) {
  return escreverTudo(fd, texto.data(), texto.size());
}

void ArquivoNovo::mudarModo(mode_t modo) {
  if (!erro_ && fchmod(fd_, modo) != 0) erro_ = erroDoSistema();
}

std::error_code ArquivoNovo::concluir() {
  // Must come before the rename, so the new name never points to content not yet flushed.
  if (!erro_ && fsync(fd_) != 0) erro_ = erroDoSistema();
  if (fd_ >= 0 && close(fd_) != 0 && !erro_) erro_ = erroDoSistema();
  bool criado = fd_ >= 0;
  fd_ = -1;
  if (!erro_ && rename(temporario_.c_str(), destino_.c_str()) != 0) erro_ = erroDoSistema();
  if (erro_ && criado) unlink(temporario_.c_str());
  return erro_;
}

std::error_code gravarArquivo(const fs::path& destino, const std::string& conteudo) {
  ArquivoNovo novo(destino);
  novo.escrever(conteudo);
  return novo.concluir();
}
