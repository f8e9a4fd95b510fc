#pragma once
#include <filesystem>

#include "produtos/catalogo.h"
#include "produtos/instalacao.h"

// What a run that died in this installation left, removed by the next run
// that holds the folder's lock (or could take it for a moment): its work
// folder (unless it is emUso, this run's own), the copies it had not
// finished (their hidden names in "copias"), the fresh files it was
// writing beside the installer's own, and, when no update is being
// recovered, any file the program copy still shares with the installation.
void limparRestos(const Instalacao& i, const Produto& p, const std::filesystem::path& emUso = {});
