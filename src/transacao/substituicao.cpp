#include "transacao/substituicao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "comum/gravacao.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

namespace {

// A partial file never stays: on any error (a full disk) it is removed.
void criarArquivo(const fs::path& origem, const fs::path& destino, mode_t modo, fs::path& novo,
                  std::error_code& erro) {
  int de = open(origem.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (de < 0) {
    erro = erroDoSistema();
    return;
  }
  int para = criarAoLado(destino, 0600, novo);
  if (para < 0) {
    erro = erroDoSistema();
    close(de);
    return;
  }
  if (!copiarBytes(de, para) || fchmod(para, modo) != 0) erro = erroDoSistema();
  if (close(para) != 0 && !erro) erro = erroDoSistema();
  close(de);
  if (erro) unlink(novo.c_str());
}

void criarLink(const fs::path& origem, const fs::path& destino, fs::path& novo,
               std::error_code& erro) {
  fs::path alvo = fs::read_symlink(origem, erro);
  if (!erro && !criarLinkAoLado(destino, alvo, novo)) erro = erroDoSistema();
}

// Only an empty folder gives way to a file or a link.
void liberarLugar(const fs::path& destino, std::error_code& erro) {
  struct stat info;
  if (lstat(destino.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && rmdir(destino.c_str()) != 0)
    erro = erroDoSistema();
}

void criarPasta(const fs::path& destino, fs::perms modo, PastasAbertas& pastas,
                std::error_code& erro) {
  struct stat info;
  bool existe = lstat(destino.c_str(), &info) == 0;
  // A link or a file where a folder must go gives way (the program copy
  // keeps it); only a real folder is filled.
  if (existe && !S_ISDIR(info.st_mode)) {
    if (unlink(destino.c_str()) != 0) return void(erro = erroDoSistema());
    existe = false;
  }
  // Made with its mode already, writable by its owner until it is filled.
  mode_t modoAgora = static_cast<mode_t>(modo) | S_IRWXU;
  if (!existe && mkdir(destino.c_str(), modoAgora) != 0) return void(erro = erroDoSistema());
  pastas.abrir(destino, modo, erro);
}

// Up to n bytes, fewer only at the end of the file; -1 on an error.
ssize_t lerBloco(int fd, char* lote, size_t n) {
  size_t feitos = 0;
  while (feitos < n) {
    ssize_t lidos = read(fd, lote + feitos, n - feitos);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) return -1;
    if (lidos == 0) break;
    feitos += static_cast<size_t>(lidos);
  }
  return static_cast<ssize_t>(feitos);
}

bool mesmosBytes(const fs::path& a, const fs::path& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  bool iguais = fa >= 0 && fb >= 0;
  std::vector<char> la(1 << 17), lb(1 << 17);
  while (iguais) {
    ssize_t na = lerBloco(fa, la.data(), la.size());
    ssize_t nb = lerBloco(fb, lb.data(), lb.size());
    iguais = na == nb && na >= 0 && std::memcmp(la.data(), lb.data(), na) == 0;
    if (na <= 0) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return iguais;
}

}  // namespace

void substituirEntrada(const fs::path& origem, const fs::path& destino, PastasAbertas& pastas,
                       std::error_code& erro, bool instalar) {
  struct stat info;
  if (lstat(origem.c_str(), &info) != 0) {
    erro = erroDoSistema();
    return;
  }
  fs::perms modo = static_cast<fs::perms>(info.st_mode & 07777);
  if (instalar) modo = modoInstalado(modo);
  // A parent that cannot be made shows up as the failure of what follows.
  std::error_code ignorado;
  fs::create_directories(destino.parent_path(), ignorado);
  if (S_ISDIR(info.st_mode)) return criarPasta(destino, modo, pastas, erro);
  // Only files and links are ever put in place: a device or a FIFO is not.
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    return void(erro = std::make_error_code(std::errc::not_supported));

  liberarLugar(destino, erro);
  if (erro) return;
  // A rename over the old entry is whole at every instant; another volume
  // (EXDEV) is copied instead. The mode is set before the entry shows.
  if (instalar && (S_ISLNK(info.st_mode) ||
                   chmod(origem.c_str(), static_cast<mode_t>(modo)) == 0) &&
      rename(origem.c_str(), destino.c_str()) == 0)
    return;
  fs::path novo;
  if (S_ISLNK(info.st_mode))
    criarLink(origem, destino, novo, erro);
  else
    criarArquivo(origem, destino, static_cast<mode_t>(modo), novo, erro);
  if (erro) return;
  if (rename(novo.c_str(), destino.c_str()) != 0) {
    erro = erroDoSistema();
    unlink(novo.c_str());
  }
}

bool mesmaEntrada(const fs::path& origem, const fs::path& destino) {
  struct stat a, b;
  if (lstat(origem.c_str(), &a) != 0 || lstat(destino.c_str(), &b) != 0) return false;
  if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) return false;
  std::error_code ea, eb;
  if (S_ISLNK(a.st_mode))
    return fs::read_symlink(origem, ea) == fs::read_symlink(destino, eb) && !ea && !eb;
  if ((a.st_mode & 07777) != (b.st_mode & 07777)) return false;
  if (S_ISDIR(a.st_mode)) return true;
  return S_ISREG(a.st_mode) && a.st_size == b.st_size && mesmosBytes(origem, destino);
}
