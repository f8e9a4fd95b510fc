#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

// A file replaced whole: written under a fresh name beside it and renamed
// over it. A reader sees the old content or the new one, never half, and a
// link standing in its place is itself replaced, never written through.
// The new file keeps the permission bits of the regular file it replaces;
// otherwise it gets the usual ones of a new file (0666 under the umask).
class ArquivoNovo {
 public:
  explicit ArquivoNovo(const std::filesystem::path& destino);
  ~ArquivoNovo();  // without concluir the fresh file goes and the old one stays
  ArquivoNovo(const ArquivoNovo&) = delete;
  ArquivoNovo& operator=(const ArquivoNovo&) = delete;

  void escrever(const char* dados, size_t tamanho);
  void escrever(const std::string& texto) { escrever(texto.data(), texto.size()); }
  // Replaces every permission bit of the new file.
  void mudarModo(mode_t modo);
  // Flushes to disk and renames; the first error met on the way, or none.
  std::error_code concluir();

 private:
  std::filesystem::path destino_, temporario_;
  int fd_ = -1;
  std::error_code erro_;
};

// The error of the system call that just failed (errno).
std::error_code erroDoSistema();

// A new file (or a link to alvo) beside destino under a fresh hidden name
// in the same folder, for a rename over destino that never crosses a
// volume. An existing name is never opened: a name someone planted there is
// skipped for another. The descriptor, or -1 (false) with errno set.
int criarAoLado(const std::filesystem::path& destino, mode_t modo,
                std::filesystem::path& temporario);
bool criarLinkAoLado(const std::filesystem::path& destino, const std::filesystem::path& alvo,
                     std::filesystem::path& temporario);

// Writes all of the bytes to fd, again after a signal; false on an error
// (errno says which).
bool escreverTudo(int fd, const char* dados, size_t tamanho);
bool escreverTudo(int fd, const std::string& texto);

std::error_code gravarArquivo(const std::filesystem::path& destino, const std::string& conteudo);
