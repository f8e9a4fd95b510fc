#pragma once
#include <filesystem>

#include "comum/face.h"
#include "main/execucao.h"
#include "produtos/catalogo.h"

// Removes the installation of p in raiz after asking once (yes at once
// with --sim): the program files, the installer copy and markers, the
// shortcuts and the registry line; the data folders, "copias" and the log
// stay. The face speaks of p from then on. Returns the run's exit status:
// 0 when done or cancelled, 1 when something could not be removed (listed)
// or raiz does not hold p.
int removerInstalacao(Face& face, const Produto& p, const std::filesystem::path& raiz);

// --remover: the folder from --raiz or the program's own place, else the
// one installation of the product that the general installer finds.
int removerPeloComando(const Execucao& ex, Face& face);
