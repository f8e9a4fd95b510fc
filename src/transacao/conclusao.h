#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "comum/face.h"
#include "produtos/catalogo.h"
#include "produtos/instalacao.h"

// Leaves a copy of the running program in the installer's folder (mode
// 755), so that later updates run from inside the installation.
void guardarInstalador(Face& face, const std::filesystem::path& executavel, const Instalacao& i);

// The desktop entry that starts the product from raiz.
std::string textoDoAtalho(const Produto& p, const std::filesystem::path& raiz, bool comIcone);

// Writes "quorbit-<id>.desktop" in every shortcut folder, when the
// launcher exists and HOME is set.
void criarAtalhos(const Face& face, const Produto& p, const std::filesystem::path& raiz);

// Removes the "quorbit-<id>.desktop" files that start the product from
// raiz; one that leads to another folder stays. What could not be removed
// is added to falhas.
void removerAtalhos(const Produto& p, const std::filesystem::path& raiz,
                    std::vector<std::string>& falhas);
