/*
 * Works out the permissions of installed entries and holds back those of folders until they are
 * filled.
 */
#include "transacao/modos.h"

namespace fs = std::filesystem;

fs::perms modoInstalado(fs::perms doPacote) {
  // For example, 0700 becomes 0755, 0600 becomes 0644 and 0500 becomes 0555.
  fs::perms modo = (doPacote & fs::perms::owner_all) | fs::perms::group_read |
                   fs::perms::others_read;
  if ((doPacote & fs::perms::owner_exec) != fs::perms::none)
    modo |= fs::perms::group_exec | fs::perms::others_exec;
  return modo;
}

void PastasAbertas::abrir(const fs::path& pasta, fs::perms final, std::error_code& erro) {
  // A link in a folder's place is never a way to change a folder elsewhere.
  if (fs::is_symlink(pasta, erro) || erro) return;
  fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::add, erro);
  pastas_.emplace_back(pasta, final);
}

void PastasAbertas::fechar() {
  // Last opened, first closed: a parent opened before its subfolders stays accessible until theirs
  // are set.
  for (auto it = pastas_.rbegin(); it != pastas_.rend(); ++it) {
    std::error_code ignorado;
    fs::permissions(it->first, it->second, fs::perm_options::replace, ignorado);
  }
  pastas_.clear();
}
