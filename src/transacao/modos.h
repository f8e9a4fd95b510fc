#pragma once
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

// The bits an installed entry gets: the owner's as packed, read (and
// execute where the owner has it) for group and others, never their write;
// no setuid, setgid or sticky.
std::filesystem::perms modoInstalado(std::filesystem::perms doPacote);

// Folders kept writable by their owner while a walk fills them; each gets
// its final mode when the walk is done, deepest first, so a read-only
// folder is filled like any other.
class PastasAbertas {
 public:
  // Makes pasta writable by its owner and remembers its final mode; a link
  // is left alone.
  void abrir(const std::filesystem::path& pasta, std::filesystem::perms final,
             std::error_code& erro);
  // The final modes; errors are ignored (the contents are in place).
  void fechar();

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> pastas_;
};
