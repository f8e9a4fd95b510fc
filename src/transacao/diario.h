#pragma once
#include <optional>
#include <string>
#include <system_error>

#include "produtos/instalacao.h"

// The record, in the installer's folder, that an update is being applied
// over raiz from the program copy (transacao/atualizacao.h says when it is
// written and removed). While it exists raiz may hold a mix of the two
// versions, and the program copy is the only whole previous one.
struct Diario {
  std::string anterior;  // the registered version before the update
  std::string nova;
};

// Written and flushed, with its folder.
void abrirDiario(const Instalacao& i, const Diario& d, std::error_code& erro);
std::optional<Diario> lerDiario(const Instalacao& i);
// Removed, and its folder flushed.
void fecharDiario(const Instalacao& i, std::error_code& erro);
