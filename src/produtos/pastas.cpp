/*
 * Turns typed or default folders into usable paths, tells program files from the user's data by
 * name, and starts an installed product. Paths are handled mostly as text; the disk is consulted
 * only to find the launcher.
 */
#include "produtos/pastas.h"

#include <cstdlib>

#include "comum/face.h"
#include "comum/processos.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

fs::path casa() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/");
}

fs::path pastaPadraoDe(const Produto& p) { return casa() / p.base; }

fs::path trocarTil(const fs::path& pasta) {
  const std::string& s = pasta.native();
  if (s.empty() || s[0] != '~' || (s.size() > 1 && s[1] != '/')) return pasta;
  // Every slash after "~" is skipped: joining "/x" to HOME would discard HOME. "~//x" gives
  // HOME/x.
  size_t resto = s.find_first_not_of('/', 1);
  return resto == std::string::npos ? casa() : casa() / s.substr(resto);
}

fs::path normalizarPasta(const fs::path& pasta) {
  // "/srv/app/" has an empty filename, so the loop steps up to "/srv/app"; "/" is its own parent,
  // which ends the loop.
  fs::path r = trocarTil(pasta).lexically_normal();
  while (!r.has_filename() && r.has_parent_path() && r.parent_path() != r) r = r.parent_path();
  // An empty input equals its own empty root path, so it comes back empty too.
  if (r == r.root_path()) return {};
  return r;
}

bool dadoDoProduto(const std::string& nome, const Produto& p) {
  std::string n = minusculas(nome);
  for (const std::string& d : p.dados)
    if (n == minusculas(d)) return true;
  return false;
}

bool pastaProtegida(const std::string& nome, const Produto& p) {
  std::string n = minusculas(nome);
  return n == "instalador" || n == "copias" || dadoDoProduto(nome, p);
}

fs::path pastaAbsoluta(const fs::path& pasta) {
  std::error_code erro;
  fs::path absoluta = fs::absolute(pasta, erro);
  return erro ? pasta : absoluta;
}

fs::path programaDoProduto(const fs::path& raiz, const Produto& p) { return raiz / p.script; }

void abrirProduto(Face& face, const fs::path& raiz, const Produto& p) {
  // A relative folder would no longer lead to the launcher after the "cd".
  fs::path pasta = pastaAbsoluta(raiz);
  fs::path lancador = programaDoProduto(pasta, p);
  std::error_code erro;
  // The link itself is tested, not its target, so a dangling link still counts as a launcher.
  if (!fs::exists(fs::symlink_status(lancador, erro))) return;
  face.noConsole("Abrindo o " + p.nome + " ...\n");
  iniciarSolto(u8(pasta), u8(lancador));
}
