#pragma once
#include <filesystem>
#include <system_error>

// remove_all that also empties read-only folders: a folder kept with its
// own mode (a copy, an unpacked package) would otherwise keep its entries
// from a user who is not root. Links are removed, never followed.
void apagarTudo(const std::filesystem::path& caminho, std::error_code& erro);
