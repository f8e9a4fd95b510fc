#include "transacao/remocao.h"

#include <algorithm>

#include "comum/apagar.h"
#include "comum/texto.h"
#include "produtos/instalacao.h"
#include "produtos/pastas.h"

namespace fs = std::filesystem;

namespace {

bool existe(const fs::path& p) {
  std::error_code erro;
  return fs::exists(fs::symlink_status(p, erro));
}

// remove_all takes a link away without entering it, at the top and below.
void apagar(const fs::path& p, Remocao& r) {
  std::error_code erro;
  apagarTudo(p, erro);
  if (erro) r.falhas.push_back(u8(p) + " (" + erro.message() + ")");
}

// Only what the installer itself put there; the log stays as the record.
// The installer copy and the markers go last (removerMarcadores).
void limparPastaDoInstalador(const Instalacao& i, Remocao& r) {
  std::error_code erro;
  if (!fs::is_directory(fs::symlink_status(i.pasta, erro))) return;
  if (existe(i.trabalho())) apagar(i.trabalho(), r);
  if (existe(i.log())) r.ficaram.push_back(i.log());
}

}  // namespace

void removerMarcadores(const fs::path& raiz, Remocao& r) {
  Instalacao i(raiz);
  std::error_code erro;
  if (!fs::is_directory(fs::symlink_status(i.pasta, erro))) return;
  for (const fs::path& seu : {i.programa(), i.instalacaoEmAndamento(), i.versao(), i.produto()})
    if (existe(seu)) apagar(seu, r);
}

Remocao removerPrograma(const fs::path& raiz, const Produto& produto) {
  Remocao r;
  std::error_code erro;
  std::vector<fs::path> entradas;
  for (fs::directory_iterator it(raiz, erro), fim; !erro && it != fim; it.increment(erro))
    entradas.push_back(it->path());
  if (erro) r.falhas.push_back(u8(raiz) + " (" + erro.message() + ")");
  std::sort(entradas.begin(), entradas.end());
  for (const fs::path& p : entradas) {
    std::string nome = u8(p.filename());
    if (nome == "instalador")
      limparPastaDoInstalador(Instalacao(raiz, p), r);
    else if (pastaProtegida(nome, produto))
      r.ficaram.push_back(p);
    else
      apagar(p, r);
  }
  return r;
}
