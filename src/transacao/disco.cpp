/*
 * Copies bytes between open descriptors and sends written data to the disk. copiarBytes tries the
 * kernel first and falls back to copiarPorBuffer. sincronizar waits for the disk, while
 * comecarAGravar only starts the writes and promises nothing.
 */
#include "transacao/disco.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "comum/gravacao.h"

namespace fs = std::filesystem;

namespace {

bool copiarPorBuffer(int de, int para, const std::atomic<bool>* parar) {
  std::vector<char> lote(1 << 17);
  for (;;) {
    if (parar && *parar) {
      errno = ECANCELED;
      return false;
    }
    ssize_t lidos = read(de, lote.data(), lote.size());
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos <= 0) return lidos == 0;
    if (!escreverTudo(para, lote.data(), static_cast<size_t>(lidos))) return false;
  }
}

}  // namespace

bool copiarBytes(int de, int para, const std::atomic<bool>* parar) {
  for (bool primeira = true;; primeira = false) {
    if (parar && *parar) {
      errno = ECANCELED;
      return false;
    }
    // Null offsets make the call use and advance the descriptors' own positions. Each piece is at
    // most 16 MiB, which bounds the wait before parar is looked at again.
    ssize_t n = copy_file_range(de, nullptr, para, nullptr, 1 << 24, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Only a refusal of the first call means that the kernel cannot copy between these two files;
    // after a piece went through, an error is reported.
    if (primeira && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return copiarPorBuffer(de, para, parar);
    return false;
  }
}

void sincronizar(const fs::path& pasta, std::error_code& erro) {
  int fd = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) erro = erroDoSistema();
  if (fd >= 0) close(fd);
}

void comecarAGravar(const fs::path& pasta) {
  std::error_code erro;
  fs::recursive_directory_iterator it(pasta, fs::directory_options::skip_permission_denied, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    std::error_code e;
    if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
    int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Offset 0 with length 0 means the whole file. Its result is ignored, since a later
    // sincronizar does the real flush.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
  }
}

void gravarDuravel(const fs::path& arquivo, const std::string& texto, std::error_code& erro) {
  erro = gravarArquivo(arquivo, texto);
  if (!erro) sincronizar(arquivo.parent_path(), erro);
}
