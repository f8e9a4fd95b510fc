#pragma once
#include <ctime>
#include <filesystem>

#include "produtos/catalogo.h"

// Where this run keeps its safety copies inside raiz / "copias".
struct Copias {
  std::filesystem::path dosDados;    // "antes-da-atualizacao-" + local time of the run
  std::filesystem::path doPrograma;  // "programa-anterior", replaced at every update
};

Copias nomearCopias(const std::filesystem::path& raiz, std::time_t agora);

// Dated copy of every data folder found in raiz (any letter case), checked
// file by file count and byte total. CONTINUA, or falha's status.
int copiarDados(const std::filesystem::path& raiz, const Produto& p,
                const std::filesystem::path& copiaDosDados);

// Copy of every unprotected top-level entry of raiz, for the rollback;
// nothing for a new installation. CONTINUA, or falha's status.
int copiarPrograma(const std::filesystem::path& raiz, const Produto& p, bool instalacaoNova,
                   const std::filesystem::path& copiaDoPrograma);
