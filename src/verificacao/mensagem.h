#pragma once
#include <string>

// The statement the maker signs: six lines, each ending in "\n". The
// installer rebuilds it to check a package; publicar builds it to sign one.
std::string mensagemAssinada(const std::string& idProduto, const std::string& versao,
                             const std::string& digest);
