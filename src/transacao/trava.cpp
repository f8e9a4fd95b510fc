#include "transacao/trava.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "comum/sinais.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

namespace {

bool mesmoArquivo(int fd, const fs::path& arquivo) {
  struct stat aberto, noDisco;
  return fstat(fd, &aberto) == 0 && stat(arquivo.c_str(), &noDisco) == 0 &&
         aberto.st_dev == noDisco.st_dev && aberto.st_ino == noDisco.st_ino;
}

}  // namespace

int TravaDaPasta::travar(const Instalacao& i) {
  fs::path arquivo = i.trava();
  if (fd_ >= 0 && arquivo == arquivo_) return 0;
  soltar();
  std::error_code erro;
  fs::create_directories(i.pasta, erro);
  // Whoever held it removes the file as it lets go; a lock taken on a
  // file no longer there protects nothing, so the name is tried again.
  for (int tentativa = 0; tentativa < 100; tentativa++) {
    int fd = open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int motivo = errno;
      close(fd);
      return motivo;
    }
    if (mesmoArquivo(fd, arquivo)) {
      fd_ = fd;
      arquivo_ = arquivo;
      apagarSeInterrompido(arquivo_);
      return 0;
    }
    close(fd);
  }
  return EWOULDBLOCK;
}

int TravaDaPasta::ocupar(Face& face, const Instalacao& i) {
  if (travar(i) != EWOULDBLOCK) return CONTINUA;
  return face.falha("outro instalador está trabalhando em " + u8(i.raiz) +
                    ". Espere ele terminar e tente de novo.");
}

void TravaDaPasta::soltar() {
  if (fd_ < 0) return;
  esquecerSeInterrompido(arquivo_);
  unlink(arquivo_.c_str());
  close(fd_);
  fd_ = -1;
  arquivo_.clear();
}
