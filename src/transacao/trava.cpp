#include "transacao/trava.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comum/sinais.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

namespace {

bool mesmoArquivo(int fd, const fs::path& arquivo) {
  struct stat aberto, noDisco;
  return fstat(fd, &aberto) == 0 && lstat(arquivo.c_str(), &noDisco) == 0 &&
         aberto.st_dev == noDisco.st_dev && aberto.st_ino == noDisco.st_ino;
}

// The lock file opened, made when missing; -1 with errno set. A link (ELOOP)
// or a folder (EISDIR) in its place is an error: nothing is followed.
int abrirTrava(const fs::path& arquivo, const struct stat& pasta) {
  int fd = open(arquivo.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    // The umask must not narrow what the other accounts of the folder need.
    // Outside the folder's group the file keeps this account's group.
    int ignorado = fchown(fd, static_cast<uid_t>(-1), pasta.st_gid);
    ignorado = fchmod(fd, modoDaTrava(pasta.st_mode));
    (void)ignorado;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = open(arquivo.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int motivo = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = motivo;
    return -1;
  }
  return fd;
}

}  // namespace

unsigned modoDaTrava(unsigned modoDaPasta) {
  unsigned modo = 0600;
  if (modoDaPasta & S_IWGRP) modo |= 0060;
  if (modoDaPasta & S_IWOTH) modo |= 0006;
  return modo;
}

int TravaDaPasta::travar(const Instalacao& i) {
  fs::path arquivo = i.trava();
  // Held already, as long as the file held is still the one at the name.
  if (fd_ >= 0 && arquivo == arquivo_ && mesmoArquivo(fd_, arquivo)) return 0;
  soltar();
  std::error_code erro;
  fs::create_directories(i.pasta, erro);
  struct stat pasta;
  if (stat(i.pasta.c_str(), &pasta) != 0) return errno;
  // Whoever held it removes the file as it lets go; a lock taken on a
  // file no longer there protects nothing, so the name is tried again.
  for (int tentativa = 0; tentativa < 100; tentativa++) {
    int fd = abrirTrava(arquivo, pasta);
    if (fd < 0 && errno == ENOENT) continue;  // removed between the two opens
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
  int motivo = travar(i);
  if (motivo == 0) return CONTINUA;
  if (motivo == EWOULDBLOCK)
    return face.falha("outro instalador está trabalhando em " + u8(i.raiz) +
                      ". Espere ele terminar e tente de novo.");
  std::string trava = u8(i.trava());
  std::string oQueFazer;
  if (motivo == EACCES || motivo == EPERM || motivo == EROFS)
    oQueFazer = " Rode o instalador com a conta que instalou o sistema nessa pasta; se nenhum "
                "instalador estiver rodando e a trava foi deixada por outra conta, peça a quem "
                "administra o computador para apagar " + trava + ".";
  else if (motivo == ELOOP || motivo == EISDIR || motivo == EINVAL)
    oQueFazer = " Há um link ou uma pasta no lugar da trava; confira o que é e apague " + trava +
                " antes de tentar de novo.";
  else
    oQueFazer = " Confira se a pasta " + u8(i.pasta) +
                " está num disco que aceita travas de arquivo e tente de novo.";
  std::string causa = motivo == ELOOP ? "é um link"
                      : motivo == EISDIR ? "é uma pasta"
                      : motivo == EINVAL ? "não é um arquivo comum"
                                         : std::strerror(motivo);
  return face.falha("não consegui travar a pasta " + u8(i.raiz) +
                        " para trabalhar nela sozinho, então não mexi em nada." + oQueFazer,
                    trava + ": " + causa);
}

void TravaDaPasta::soltar() {
  if (fd_ < 0) return;
  esquecerSeInterrompido(arquivo_);
  // Only our own file goes: one put in its place may be another run's lock.
  if (mesmoArquivo(fd_, arquivo_)) unlink(arquivo_.c_str());
  close(fd_);
  fd_ = -1;
  arquivo_.clear();
}
