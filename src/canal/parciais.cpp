#include "canal/parciais.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "comum/gravacao.h"

namespace fs = std::filesystem;

namespace {

const char QUORBIT[] = "Quorbit";

fs::path pastaDoCache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative one is to be ignored
  const char* casa = std::getenv("HOME");
  if (!casa || !casa[0]) return {};
  return fs::path(casa) / ".cache";
}

// Why the folder open as fd cannot hold this user's partials; empty when it can.
std::string pastaConfiavel(int fd, const std::string& nome) {
  struct stat info;
  if (fstat(fd, &info) != 0) return "não consegui examinar " + nome + ".";
  if (!S_ISDIR(info.st_mode)) return nome + " não é uma pasta.";
  if (info.st_uid != geteuid()) return nome + " pertence a outro usuário.";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "outros usuários podem escrever em " + nome + ".";
  return "";
}

// Opens (creating it 0700 when missing) the folder `nome` inside `dentro`
// without following a link; -1 and `recusa` set when it cannot be trusted.
int abrirPasta(int dentro, const std::string& nome, const std::string& mostrado,
               std::string& recusa) {
  if (mkdirat(dentro, nome.c_str(), 0700) != 0 && errno != EEXIST) {
    recusa = "não consegui criar " + mostrado + ": " + std::strerror(errno) + ".";
    return -1;
  }
  int fd = openat(dentro, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    recusa = errno == ELOOP || errno == ENOTDIR ? mostrado + " não é uma pasta."
                                                : "não consegui abrir " + mostrado + ".";
    return -1;
  }
  recusa = pastaConfiavel(fd, mostrado);
  if (recusa.empty()) return fd;
  close(fd);
  return -1;
}

// The Quorbit folder of the cache, checked on the way down; -1 with `recusa`.
int abrirQuorbit(std::string& recusa) {
  fs::path cache = pastaDoCache();
  if (cache.empty()) {
    recusa = "não há pasta de cache (HOME não definido).";
    return -1;
  }
  // Above the cache folder nothing is ours to judge; the cache folder itself is.
  int acima = open(cache.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (acima < 0) {
    recusa = "não consegui abrir " + cache.parent_path().string() + ".";
    return -1;
  }
  int fdCache = abrirPasta(acima, cache.filename().string(), cache.string(), recusa);
  close(acima);
  if (fdCache < 0) return -1;
  int fd = abrirPasta(fdCache, QUORBIT, (cache / QUORBIT).string(), recusa);
  close(fdCache);
  return fd;
}

bool antigo(const struct stat& info) {
  return std::time(nullptr) - info.st_mtime > 30L * 24 * 3600;
}

// The names in the folder open as fd (fd stays open).
std::vector<std::string> nomesEm(int fd) {
  std::vector<std::string> nomes;
  int copia = dup(fd);
  if (copia < 0) return nomes;
  DIR* d = fdopendir(copia);
  if (!d) {
    close(copia);
    return nomes;
  }
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") nomes.push_back(n);
  }
  closedir(d);
  return nomes;
}

bool daBase(const std::string& nome) { return nome == BASE_DO_PACOTE || nome == BASE_DO_INDICE; }

// The index kept beside the partial `manter` ("<sha>.parcial").
std::string indiceDe(const std::string& manter) {
  const std::string fim = ".parcial";
  if (manter.size() < fim.size() || manter.compare(manter.size() - fim.size(), fim.size(), fim))
    return manter;
  return nomeDoIndiceParcial(manter.substr(0, manter.size() - fim.size()));
}

// Inside one product's folder only: files and links are unlinked (a link
// is removed itself, never what it names); folders are left alone. The
// base is old by nature (it is the last install) and stays.
void limparPasta(int pasta, const std::string& manter, bool doProduto) {
  for (const std::string& n : nomesEm(pasta)) {
    struct stat info;
    if (fstatat(pasta, n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
      continue;
    if (daBase(n) && S_ISREG(info.st_mode)) continue;
    bool doPacoteAtual = n == manter || n == indiceDe(manter);
    if ((doProduto && !doPacoteAtual) || antigo(info)) unlinkat(pasta, n.c_str(), 0);
  }
}

// The product's folder of the cache, checked on the way down; -1 when it
// cannot be used, and recusa says why.
int abrirPastaDoProduto(const std::string& idProduto, std::string& recusa) {
  if (idProduto.empty() || idProduto.find('/') != std::string::npos || idProduto[0] == '.') {
    recusa = "identificador de produto impróprio para pasta.";
    return -1;
  }
  int quorbit = abrirQuorbit(recusa);
  if (quorbit < 0) return -1;
  int pasta = abrirPasta(quorbit, idProduto, (pastaDoCache() / QUORBIT / idProduto).string(), recusa);
  close(quorbit);
  return pasta;
}

int abrirPastaDoProduto(const std::string& idProduto) {
  std::string recusa;
  return abrirPastaDoProduto(idProduto, recusa);
}

bool soDesteUsuario(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
         info.st_nlink == 1;
}

}  // namespace

Parcial::Parcial(const std::string& idProduto, const std::string& sha256)
    : nome(sha256 + ".parcial") {
  pastaDoProduto = abrirPastaDoProduto(idProduto, recusa);
  if (pastaDoProduto < 0) return;
  lugar = pastaDoCache() / QUORBIT / idProduto / nome;
  fd = openat(pastaDoProduto, nome.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    recusa = errno == ELOOP ? lugar.string() + " é um link."
                            : "não consegui abrir " + lugar.string() + ": " + std::strerror(errno) + ".";
  } else if (!soDesteUsuario(fd)) {
    recusa = lugar.string() + " não é um arquivo só deste usuário.";
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    recusa = "outra execução está baixando o mesmo pacote.";
  } else {
    return;
  }
  fechar();
}

Parcial::~Parcial() { fechar(); }

void Parcial::descartar() {
  if (pastaDoProduto >= 0) unlinkat(pastaDoProduto, nome.c_str(), 0);
  fechar();
}

void Parcial::fechar() {
  if (fd >= 0) close(fd);
  if (pastaDoProduto >= 0) close(pastaDoProduto);
  fd = pastaDoProduto = -1;
}

void limparParciais(const std::string& idProduto, const std::string& manter) {
  std::string recusa;
  int quorbit = abrirQuorbit(recusa);
  if (quorbit < 0) return;
  for (const std::string& produto : nomesEm(quorbit)) {
    int pasta = openat(quorbit, produto.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pasta < 0) continue;
    if (pastaConfiavel(pasta, produto).empty()) limparPasta(pasta, manter, produto == idProduto);
    close(pasta);
  }
  close(quorbit);
}

std::string nomeDoIndiceParcial(const std::string& sha256) { return sha256 + ".indice"; }

int abrirDoCache(const std::string& idProduto, const std::string& nome) {
  int pasta = abrirPastaDoProduto(idProduto);
  if (pasta < 0) return -1;
  int fd = openat(pasta, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(pasta);
  if (fd >= 0 && !soDesteUsuario(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool gravarNoCache(const std::string& idProduto, const std::string& nome,
                   const std::string& texto) {
  int pasta = abrirPastaDoProduto(idProduto);
  if (pasta < 0) return false;
  const std::string provisorio = nome + ".gravando";
  unlinkat(pasta, provisorio.c_str(), 0);
  int fd = openat(pasta, provisorio.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && escreverTudo(fd, texto);
  if (fd >= 0) close(fd);
  ok = ok && renameat(pasta, provisorio.c_str(), pasta, nome.c_str()) == 0;
  if (!ok) unlinkat(pasta, provisorio.c_str(), 0);
  close(pasta);
  return ok;
}

void apagarDoCache(const std::string& idProduto, const std::string& nome) {
  int pasta = abrirPastaDoProduto(idProduto);
  if (pasta < 0) return;
  unlinkat(pasta, nome.c_str(), 0);
  close(pasta);
}

void guardarBase(const std::string& idProduto, const std::string& sha256) {
  int pasta = abrirPastaDoProduto(idProduto);
  if (pasta < 0) return;
  const std::string pacote = sha256 + ".parcial", indice = nomeDoIndiceParcial(sha256);
  struct stat info;
  bool temPacote = fstatat(pasta, pacote.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(info.st_mode);
  bool temIndice = fstatat(pasta, indice.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(info.st_mode);
  if (temPacote) {
    // The old index goes first: a run cut short between the steps leaves
    // a base without index (not used), never an index of another package.
    unlinkat(pasta, BASE_DO_INDICE, 0);
    if (temIndice && renameat(pasta, pacote.c_str(), pasta, BASE_DO_PACOTE) == 0)
      renameat(pasta, indice.c_str(), pasta, BASE_DO_INDICE);
    else
      unlinkat(pasta, BASE_DO_PACOTE, 0);
  }
  // Whatever was not made a base is of no further use.
  unlinkat(pasta, pacote.c_str(), 0);
  unlinkat(pasta, indice.c_str(), 0);
  close(pasta);
}

void removerBase(const std::string& idProduto) {
  int pasta = abrirPastaDoProduto(idProduto);
  if (pasta < 0) return;
  unlinkat(pasta, BASE_DO_INDICE, 0);
  unlinkat(pasta, BASE_DO_PACOTE, 0);
  close(pasta);
}
