#include "comum/medida.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

bool arquivoComum(const fs::path& caminho) {
  std::error_code erro;
  return fs::is_regular_file(fs::symlink_status(caminho, erro));
}

namespace {

// The program copy keeps a replaced file by a second link only when the
// installation's file has no other link: anything else is copied.
bool guardadoPorLink(const fs::path& arquivo, const fs::path& substituto) {
  struct stat info;
  return lstat(arquivo.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         arquivoComum(substituto);
}

}  // namespace

Medida medir(const fs::path& caminho, int64_t bloco, const fs::path& substituto) {
  Medida m;
  // What a file of this size takes on a volume of this block size.
  auto ocupa = [bloco](uintmax_t tamanho) {
    int64_t t = static_cast<int64_t>(std::min<uintmax_t>(tamanho, INT64_MAX / 2));
    return (t + bloco - 1) / bloco * bloco;
  };
  std::error_code erro;
  fs::file_status tipo = fs::status(caminho, erro);
  if (erro || !fs::exists(tipo)) return m;
  if (fs::is_regular_file(tipo)) {
    if (!substituto.empty() && guardadoPorLink(caminho, substituto)) return m;
    uintmax_t tamanho = fs::file_size(caminho, erro);
    return {1, erro ? 0 : ocupa(tamanho)};
  }
  fs::recursive_directory_iterator it(caminho, fs::directory_options::skip_permission_denied, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    if (!substituto.empty() &&
        guardadoPorLink(it->path(), substituto / it->path().lexically_relative(caminho)))
      continue;
    m.arquivos++;
    uintmax_t tamanho = it->file_size(e);
    if (!e) m.bytes += ocupa(tamanho);
  }
  return m;
}

std::string mb(int64_t bytes) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return texto;
}

int64_t blocoDoVolume(const fs::path& pasta) {
  struct statvfs volume;
  if (statvfs(pasta.c_str(), &volume) != 0 || volume.f_frsize == 0) return 4096;
  return static_cast<int64_t>(volume.f_frsize);
}
