/*
 * Deletes a tree in two passes: the first adds the owner's permissions to each folder it reaches,
 * the second removes everything, and only the second one's error reaches the caller.
 */
#include "comum/apagar.h"

namespace fs = std::filesystem;

namespace {

void abrirPasta(const fs::path& pasta) {
  std::error_code ignorado;
  fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::add, ignorado);
}

}  // namespace

void apagarTudo(const fs::path& caminho, std::error_code& erro) {
  std::error_code e;
  // symlink_status looks at the link itself, so a link to a folder skips the walk and its target
  // keeps its mode.
  if (fs::is_directory(fs::symlink_status(caminho, e))) {
    abrirPasta(caminho);
    // Each folder is opened before the walk enters it.
    fs::recursive_directory_iterator it(caminho, e);
    for (; !e && it != fs::recursive_directory_iterator(); it.increment(e)) {
      std::error_code tipo;
      if (fs::is_directory(it->symlink_status(tipo))) abrirPasta(it->path());
    }
  }
  erro.clear();
  fs::remove_all(caminho, erro);
}
