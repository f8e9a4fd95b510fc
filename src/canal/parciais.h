#pragma once
#include <filesystem>
#include <string>

// Unfinished package downloads, kept per user so that the next run resumes
// them: $XDG_CACHE_HOME/Quorbit/<product id>/<published SHA-256>.parcial
// (~/.cache when XDG_CACHE_HOME is not set), folders 0700.

// Where the product's partial package would be; the folders are created
// when missing. Empty when there is no such place (no HOME, not creatable).
std::filesystem::path lugarDoParcial(const std::string& idProduto, const std::string& sha256);

// Removes the partials that can no longer serve: any of the product's
// other than `parcial` (that package is no longer published), and any
// older than 30 days.
void limparParciais(const std::filesystem::path& parcial);

// Moves the file to `destino` (a rename, or a copy across file systems);
// false when it could not, and then nothing is left at `destino`.
bool moverArquivo(const std::filesystem::path& origem, const std::filesystem::path& destino);
