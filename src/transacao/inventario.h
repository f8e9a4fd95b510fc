#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a folder tree holds, entry by entry: enough to tell whether the
// program copy is still the one an update made, before a rollback trusts it.
struct EntradaDoInventario {
  char tipo = 'a';       // 'a' file, 'p' folder, 'l' link, 'o' anything else
  unsigned modo = 0;     // permission bits
  uint64_t tamanho = 0;  // files only
  std::string conteudo;  // a file's SHA-256, a link's target; empty otherwise
  std::string caminho;   // relative to the tree's top, as bytes
  bool operator==(const EntradaDoInventario& o) const {
    return tipo == o.tipo && modo == o.modo && tamanho == o.tamanho && conteudo == o.conteudo &&
           caminho == o.caminho;
  }
};

// Sorted by caminho.
using Inventario = std::vector<EntradaDoInventario>;

// Every entry under pasta, links never followed. False with erro when part
// of it could not be read: an inventory that is not whole proves nothing.
bool inventariar(const std::filesystem::path& pasta, Inventario& inventario, std::string& erro);

// One line (without its line end) and back. Tabs, line ends and
// backslashes in names and link targets are escaped.
std::string linhaDoInventario(const EntradaDoInventario& e);
std::optional<EntradaDoInventario> lerLinhaDoInventario(const std::string& linha);

// The paths of pasta that are missing, extra or not as the inventory says,
// in order (a missing folder without its contents); empty when the tree is
// exactly what was recorded.
std::vector<std::string> diferencasDoInventario(const Inventario& esperado,
                                                const std::filesystem::path& pasta);

// "a, b, c e mais 7": the first few names, then how many more.
std::string listaCurta(const std::vector<std::string>& nomes, size_t quantos = 5);
