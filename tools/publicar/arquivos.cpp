/*
 * Writes and reads whole files through bool functions that leave through erro on failure. Both
 * writers go through grava, which calls fsync before reporting success and removes the file when
 * writing fails. O_EXCL makes the write create-only, while the replacing path truncates a
 * ".parcial" sibling and renames it afterwards.
 */
#include "arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comum/gravacao.h"
#include "mensagens.h"

namespace {

bool grava(const std::string& caminho, const std::string& conteudo, int flags, int modo) {
  int fd = open(caminho.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, modo);
  if (fd < 0) {
    if (errno == EEXIST) return erro(caminho + " já existe; não vou substituí-lo.");
    return erro("não consegui criar " + caminho + ": " + std::strerror(errno));
  }
  bool ok = escreverTudo(fd, conteudo) && fsync(fd) == 0;
  // Kept now because the close and unlink that follow may overwrite errno.
  int erroDaEscrita = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(caminho.c_str());
    return erro("não consegui gravar " + caminho + ": " + std::strerror(erroDaEscrita));
  }
  return true;
}

}  // namespace

bool gravarNovo(const std::string& caminho, const std::string& conteudo, int modo) {
  return grava(caminho, conteudo, O_EXCL, modo);
}

bool gravarTrocando(const std::string& caminho, const std::string& conteudo) {
  std::string parcial = caminho + ".parcial";
  if (!grava(parcial, conteudo, O_TRUNC, 0644)) return false;
  if (std::rename(parcial.c_str(), caminho.c_str()) != 0) {
    int e = errno;
    unlink(parcial.c_str());
    return erro("não consegui gravar " + caminho + ": " + std::strerror(e));
  }
  return true;
}

bool lerPequeno(const std::string& caminho, size_t maximo, std::string& conteudo) {
  std::FILE* f = std::fopen(caminho.c_str(), "rb");
  if (!f) return erro("não consegui ler " + caminho + ": " + std::strerror(errno));
  // One byte beyond the limit tells a full file from an oversized one: with maximo 4096, a
  // 5000-byte file gives lidos 4097 and is refused, while one of 4096 passes.
  conteudo.assign(maximo + 1, '\0');
  size_t lidos = std::fread(&conteudo[0], 1, conteudo.size(), f);
  bool falhou = std::ferror(f);
  std::fclose(f);
  conteudo.resize(lidos);
  if (falhou) return erro("não consegui ler " + caminho + ".");
  if (lidos > maximo)
    return erro(caminho + " é grande demais (máximo " + std::to_string(maximo) + " bytes).");
  return true;
}
