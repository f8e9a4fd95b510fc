#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "verificacao/mensagem.h"

// The two checks of the downloaded package. Each returns "" when the
// package passes, otherwise the sentence that tells the user why not;
// neither shows anything.

// Compares the size and SHA-256 (64 lower-case hex digits) of what arrived
// with the ones the release document promised.
std::string conferirTamanhoESha256(uint64_t bytes, const std::string& digest, double tamanho,
                                   const std::string& sha256);

// The same for a package file, read once; digest gets its own digits.
std::string conferirTamanhoESha256(const std::filesystem::path& arquivo, double tamanho,
                                   const std::string& sha256, std::string& digest);

// Verifies assinatura (base64) over the signed statement for idProduto,
// versao and digest with the maker's key.
std::string conferirAssinatura(const std::string& assinatura, const std::string& idProduto,
                               const std::string& versao, const std::string& digest,
                               const std::vector<uint8_t>& chavePublica);
