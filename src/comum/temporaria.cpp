#include "comum/temporaria.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

fs::path diretorioTemporario() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
}

fs::path criarPastaPrivada(const std::string& prefixo, std::string& modelo, std::string& erro) {
  modelo = (diretorioTemporario() / (prefixo + "-XXXXXX")).native();
  std::vector<char> nome(modelo.begin(), modelo.end());
  nome.push_back('\0');
  if (!mkdtemp(nome.data())) {
    erro = std::strerror(errno);
    return {};
  }
  return fs::path(nome.data());
}
