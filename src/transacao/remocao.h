#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "produtos/catalogo.h"

// What a removal left: the entries kept on purpose and those it could not remove.
struct Remocao {
  std::vector<std::filesystem::path> ficaram;  // data folders, "copias", the log
  std::vector<std::string> falhas;             // path and the system's reason
};

// Removes the program of p from raiz: every top-level entry that is not a
// protected name, and a leftover work folder inside "instalador". Links
// are removed, never followed. The installer copy and the markers stay for
// removerMarcadores: while they are there the removal can be run again.
Remocao removerPrograma(const std::filesystem::path& raiz, const Produto& p);

// The installer copy and the markers in raiz's "instalador" folder.
void removerMarcadores(const std::filesystem::path& raiz, Remocao& r);
