#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "produtos/instalacao.h"
#include "transacao/inventario.h"

// The record, in the installer's folder, that an update is being applied
// over raiz from the program copy (transacao/atualizacao.h says when it is
// written and removed). While it exists raiz may hold a mix of the two
// versions, and the program copy is the only whole previous one.
//
// Its text: "anterior=" + the registered version before the update (empty
// when there was none), "nova=" + the version being installed, one line
// per entry of the program copy (linhaDoInventario), and last
// "sha256=" + the digest of every byte before that line. A journal whose
// digest, versions or lines do not hold proves nothing and is never used.
struct Diario {
  std::string anterior;  // a valid version older than nova, or ""
  std::string nova;      // a valid version
  Inventario copia;      // what the program copy held when it was written
};

std::string textoDoDiario(const Diario& d);
// The journal in texto, or nothing with the reason in motivo.
std::optional<Diario> lerTextoDoDiario(const std::string& texto, std::string& motivo);

// Written and flushed, with its folder.
void abrirDiario(const Instalacao& i, const Diario& d, std::error_code& erro);

// What is found where the journal lives.
struct LeituraDoDiario {
  bool existe = false;          // something is there (of any kind)
  std::optional<Diario> diario;  // when it is a journal that holds
  std::string motivo;           // why it does not, when it exists
};
// Never follows a link nor reads more than limite bytes.
LeituraDoDiario lerDiario(const Instalacao& i, uint64_t limite = 64ull << 20);

// Removed, and its folder flushed.
void fecharDiario(const Instalacao& i, std::error_code& erro);

// A journal that cannot be used, moved beside under a fresh name that says
// so ("atualizacao-danificada-N.txt"); returns that path, or empty with erro.
std::filesystem::path porDeLadoODiario(const Instalacao& i, std::error_code& erro);
