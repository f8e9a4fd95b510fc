#pragma once
#include <filesystem>
#include <string>

#include "comum/face.h"
#include "produtos/catalogo.h"

// HOME, or "/" when it is unset.
std::filesystem::path casa();

// HOME (or "/") / the product's base folder; not made canonical.
std::filesystem::path pastaPadraoDe(const Produto& p);

// A leading "~", alone or before "/", replaced by HOME, as a shell would;
// "~ana" and a "~" further on stay as typed.
std::filesystem::path trocarTil(const std::filesystem::path& pasta);

// A typed folder with "~" replaced, made lexically normal, without a
// trailing "/"; the empty path when it is the root (a whole disk is refused).
std::filesystem::path normalizarPasta(const std::filesystem::path& pasta);

// True for the name of one of the product's data folders, in any ASCII case.
bool dadoDoProduto(const std::string& nome, const Produto& p);

// True for the top-level names that are never program files: "instalador",
// "copias" and the product's data folders, in any ASCII case.
bool pastaProtegida(const std::string& nome, const Produto& p);

// The folder made absolute against the current directory, without resolving
// links; the folder itself when that fails.
std::filesystem::path pastaAbsoluta(const std::filesystem::path& pasta);

// The product's launcher inside a system folder.
std::filesystem::path programaDoProduto(const std::filesystem::path& raiz, const Produto& p);

// Starts the installed product in the background, detached, when its
// launcher exists.
void abrirProduto(Face& face, const std::filesystem::path& raiz, const Produto& p);
