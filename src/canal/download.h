#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "canal/lancamento.h"
#include "canal/transferencia.h"
#include "comum/face.h"

// "1.5 de 30.0 MB": what has arrived of the package, one decimal.
std::string textoDoAndamento(uintmax_t recebidos, double total);

// curl's options and the size limit for fetching the release document at
// endereco, for the query or for the chooser's scan (varredura); the caller
// says whether curl's messages are shown.
Pedido pedidoDoDocumento(const std::string& endereco, bool varredura = false);

// curl's options, size cap and stall limit for fetching the package after
// the jaTem bytes already kept; curl itself stays silent.
Pedido pedidoDoPacote(const Lancamento& l, uint64_t jaTem);

// What arrived: its size and SHA-256, computed on the way to the disk.
struct PacoteBaixado {
  uint64_t bytes = 0;
  std::string digest;  // 64 lower-case hex digits
};

// Downloads the package of the product idProduto (named nome to the user)
// into the cache's partial file, which arquivoPacote then names (or into
// arquivoPacote when the cache cannot be used), resuming a part kept by an
// earlier run: curl's own
// line in the console, a progress dialog in the full screen (where Esc
// cancels). Never more than the published size is kept; a transfer that
// stops bringing data ends. CONTINUA, else the run's status (falha's, or
// 0 when the user cancelled).
int baixarPacote(Face& face, const Lancamento& l, std::filesystem::path& arquivoPacote,
                 const std::string& idProduto, const std::string& nome, PacoteBaixado& baixado);
