#pragma once
#include <filesystem>
#include <string>

// The system's temporary directory: TMPDIR when set and not empty, else /tmp.
std::filesystem::path diretorioTemporario();

// A new folder under diretorioTemporario() that only this user can enter
// (mkdtemp, mode 0700), named prefixo + "-" + six random characters. A
// fixed name in a shared directory could be pre-created or swapped by
// another local user. On failure returns the empty path and sets erro to
// the system's error text and modelo to the name that was tried.
std::filesystem::path criarPastaPrivada(const std::string& prefixo, std::string& modelo,
                                        std::string& erro);
