#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "produtos/catalogo.h"

// The record, in the installer's folder, that an update is being applied
// over raiz from the program copy: written and flushed before the first
// program file is replaced, removed once "versao.txt" names the new version
// or the previous program is back. While it exists raiz may hold a mix of
// the two versions, and the program copy is the only whole previous one.
struct Diario {
  std::string anterior;  // the registered version before the update
  std::string nova;
};

void abrirDiario(const std::filesystem::path& pastaDoInstalador, const Diario& d,
                 std::error_code& erro);
std::optional<Diario> lerDiario(const std::filesystem::path& pastaDoInstalador);
void fecharDiario(const std::filesystem::path& pastaDoInstalador, std::error_code& erro);

// After a run that died half-way: the previous program back from the
// program copy, "versao.txt" back to its version, logged and said in one
// line. Returns CONTINUA (also when there was nothing to do), else the
// status of a restoration that failed, already reported.
int recuperarAtualizacao(const std::filesystem::path& raiz,
                         const std::filesystem::path& pastaDoInstalador, const Produto& p);
