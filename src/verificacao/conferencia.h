#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "canal/lancamento.h"
#include "verificacao/mensagem.h"

// The two checks of the downloaded package, as steps of the update. Each
// returns -1 (CONTINUA) to let the update go on, or falha's status.

// Reads the package once, then compares its size and SHA-256 with the
// release document. On success `digest` holds the 64 lower-case hex digits.
int conferirPacote(const std::filesystem::path& arquivo, const Lancamento& l, std::string& digest);

// Verifies "assinatura" over the signed statement with the built-in key.
int conferirAssinatura(const Lancamento& l, const std::string& idProduto, const std::string& digest,
                       const std::vector<uint8_t>& chavePublica);
