#include "comum/temporaria.h"

#include "comum/apagar.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

fs::path diretorioTemporario() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
}

namespace {

// A run keeps its folder locked while it lives (the kernel lets go when it
// dies); the descriptor stays open to the end of the process.
int travarPasta(const fs::path& pasta) {
  int fd = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Folders of this prefix and this user that no living run holds were left
// by a run that died: they go.
void apagarAbandonadas(const std::string& prefixo) {
  std::error_code erro;
  for (fs::directory_iterator it(diretorioTemporario(), erro);
       !erro && it != fs::directory_iterator(); it.increment(erro)) {
    std::string nome = it->path().filename().native();
    if (nome.size() != prefixo.size() + 7 || nome.compare(0, prefixo.size() + 1, prefixo + "-") != 0)
      continue;
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    int fd = travarPasta(it->path());
    if (fd < 0) continue;
    std::error_code ignorado;
    apagarTudo(it->path(), ignorado);
    close(fd);
  }
}

}  // namespace

fs::path criarPastaPrivada(const std::string& prefixo, std::string& modelo, std::string& erro) {
  apagarAbandonadas(prefixo);
  modelo = (diretorioTemporario() / (prefixo + "-XXXXXX")).native();
  std::vector<char> nome(modelo.begin(), modelo.end());
  nome.push_back('\0');
  if (!mkdtemp(nome.data())) {
    erro = std::strerror(errno);
    return {};
  }
  travarPasta(nome.data());
  return fs::path(nome.data());
}
