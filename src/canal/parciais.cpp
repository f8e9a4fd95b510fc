#include "canal/parciais.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// A folder only this user can enter, whoever made it before.
bool pastaPrivada(const fs::path& pasta) {
  if (mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(pasta.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & 0777) == 0700 || chmod(pasta.c_str(), 0700) == 0;
}

fs::path pastaDoCache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative one is to be ignored
  const char* casa = std::getenv("HOME");
  if (!casa || !casa[0]) return {};
  return fs::path(casa) / ".cache";
}

bool antigo(const fs::path& arquivo) {
  std::error_code e;
  auto quando = fs::last_write_time(arquivo, e);
  return !e && fs::file_time_type::clock::now() - quando > std::chrono::hours(24 * 30);
}

}  // namespace

fs::path lugarDoParcial(const std::string& idProduto, const std::string& sha256) {
  fs::path cache = pastaDoCache();
  if (cache.empty()) return {};
  std::error_code e;
  if (!fs::exists(cache, e)) pastaPrivada(cache);
  fs::path pasta = cache / "Quorbit";
  if (!pastaPrivada(pasta) || !pastaPrivada(pasta / idProduto)) return {};
  return pasta / idProduto / (sha256 + ".parcial");
}

void limparParciais(const fs::path& parcial) {
  std::error_code e;
  fs::path daQuorbit = parcial.parent_path().parent_path();
  for (const fs::directory_entry& produto : fs::directory_iterator(daQuorbit, e)) {
    std::error_code e2;
    if (!produto.is_directory(e2)) continue;
    for (const fs::directory_entry& a : fs::directory_iterator(produto.path(), e2)) {
      bool outro = produto.path() == parcial.parent_path() && a.path() != parcial;
      std::error_code ignorado;
      if (outro || antigo(a.path())) fs::remove_all(a.path(), ignorado);
    }
  }
}

bool moverArquivo(const fs::path& origem, const fs::path& destino) {
  std::error_code e;
  fs::rename(origem, destino, e);
  if (!e) return true;
  fs::copy_file(origem, destino, fs::copy_options::overwrite_existing, e);
  if (e) {
    std::error_code ignorado;
    fs::remove(destino, ignorado);
    return false;
  }
  fs::remove(origem, e);
  return true;
}
