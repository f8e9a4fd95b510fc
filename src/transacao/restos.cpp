#include "transacao/restos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "comum/apagar.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/copias.h"

namespace fs = std::filesystem;

namespace {

// ".NAME.novo-NNNNNN", the name a file is written under before it is
// renamed over NAME.
bool temporarioAoLado(const std::string& nome) {
  size_t marca = nome.rfind(".novo-");
  if (nome.size() < 2 || nome[0] != '.' || marca == std::string::npos || marca < 2) return false;
  std::string numero = nome.substr(marca + 6);
  if (numero.empty() || numero.size() > 6) return false;
  for (char c : numero)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool existe(const fs::path& caminho) {
  std::error_code erro;
  return fs::exists(fs::symlink_status(caminho, erro));
}

}  // namespace

void limparRestos(const Instalacao& i, const Produto& p, const fs::path& emUso) {
  std::error_code erro;
  if (existe(i.trabalho()) && i.trabalho() != emUso) apagarTudo(i.trabalho(), erro);
  for (fs::directory_iterator it(i.copias(), erro); !erro && it != fs::directory_iterator();
       it.increment(erro)) {
    std::error_code e;
    if (it->path().filename().native().rfind(PREFIXO_PARCIAL, 0) == 0) apagarTudo(it->path(), e);
  }
  erro.clear();
  for (fs::directory_iterator it(i.pasta, erro); !erro && it != fs::directory_iterator();
       it.increment(erro)) {
    std::error_code e;
    // Only files and links: the installer never writes a folder so.
    if (temporarioAoLado(it->path().filename().native()) &&
        !fs::is_directory(it->symlink_status(e)))
      unlink(it->path().c_str());
  }
  // A new installation that died has no copy to judge raiz by: the files
  // it was writing are found by their names.
  if (existe(i.instalacaoEmAndamento())) {
    erro.clear();
    fs::recursive_directory_iterator it(i.raiz, fs::directory_options::none, erro);
    for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
      std::error_code e;
      fs::file_status tipo = it->symlink_status(e);
      if (it.depth() == 0 && pastaProtegida(u8(it->path().filename()), p)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!fs::is_directory(tipo) && temporarioAoLado(it->path().filename().native()))
        unlink(it->path().c_str());
    }
  }
  // While an update is recovered the copy is what it is put back from.
  if (!existe(i.diario())) separarCopia(i.raiz, i.programaAnterior());
}
