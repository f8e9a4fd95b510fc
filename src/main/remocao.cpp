// Removing an installation: the program goes, the user's data and the
// safety copies stay where they are.
#include "main/remocao.h"

#include <string>
#include <vector>

#include "canal/parciais.h"
#include "comum/configuracao.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "transacao/conclusao.h"
#include "transacao/diario.h"
#include "transacao/disco.h"
#include "transacao/remocao.h"
#include "transacao/restos.h"
#include "transacao/trava.h"

namespace fs = std::filesystem;

namespace {

// The folder holds this product: its marker says so, or, without a
// marker, its launcher or a version is there.
bool temOProduto(const Produto& p, const fs::path& raiz) {
  Instalacao i(raiz);
  // A removal cut short: what is left is still the product's.
  if (aparado(lerArquivo(i.remocaoEmAndamento(), 4096)) == p.id) return true;
  std::string marcado = lerProdutoMarcado(i);
  if (!marcado.empty()) return marcado == p.id;
  int numeros[3];
  std::error_code erro;
  return fs::exists(fs::symlink_status(raiz / p.script, erro)) ||
         !lerVersaoInstalada(i, numeros).empty();
}

// Another installation of p is registered: the package kept for its
// updates still serves.
bool outraInstalacao(const Produto& p) {
  for (const Registrada& r : lerInstalacoes())
    if (r.id == p.id) return true;
  return false;
}

std::string listaDePastas(const std::vector<fs::path>& pastas) {
  std::string lista;
  for (const fs::path& p : pastas) lista += (lista.empty() ? "" : ", ") + u8(p);
  return lista;
}

// The folders the chooser would look at, and the one that holds p.
int acharInstalacao(Face& face, const Produto& p, fs::path& raiz) {
  std::vector<fs::path> achadas;
  for (const fs::path& c : pastasCandidatas(p, lerInstalacoes())) {
    std::error_code erro;
    if (fs::is_directory(c, erro) && temOProduto(p, c)) achadas.push_back(c);
  }
  if (achadas.empty())
    return face.falha("não encontrei o " + p.nome + " instalado; diga a pasta com --raiz PASTA.");
  if (achadas.size() > 1)
    return face.falha("o " + p.nome + " está instalado em mais de uma pasta (" +
                      listaDePastas(achadas) + "); diga qual com --raiz PASTA.");
  raiz = achadas[0];
  return CONTINUA;
}

// A folder that is the whole disk or the whole home is never emptied.
int conferirPasta(Face& face, const Produto& p, const fs::path& raiz) {
  std::error_code erro;
  if (!fs::is_directory(raiz, erro))
    return face.falha("a pasta do sistema não existe: " + u8(raiz));
  fs::path canonica = pastaCanonica(raiz);
  if (normalizarPasta(canonica).empty() || canonica == pastaCanonica(casa()))
    return face.falha("a pasta " + u8(raiz) + " é a pasta pessoal ou o disco inteiro; remova o " +
                      p.nome + " à mão.");
  if (!temOProduto(p, raiz))
    return face.falha("a pasta " + u8(raiz) + " não tem o " + p.nome + " instalado.");
  return CONTINUA;
}

std::string oQueFica(const Produto& p) {
  std::string fica = p.dados.empty()
                         ? "As cópias em copias/ ficam nesta pasta."
                         : "Os dados (" + p.dadosTexto + ") e as cópias em copias/ ficam nesta pasta.";
  return fica +
         " O programa, a cópia do instalador, os atalhos e o registro da instalação são apagados.";
}

std::string linhas(const std::vector<std::string>& itens) {
  std::string texto;
  for (const std::string& i : itens) texto += "\n  " + i;
  return texto;
}

int relatar(Face& face, const Produto& p, const fs::path& raiz, const Remocao& r) {
  std::vector<std::string> ficaram;
  for (const fs::path& f : r.ficaram) ficaram.push_back(u8(f));
  std::string texto = (r.falhas.empty() ? "O " + p.nome + " foi removido de "
                                       : "Removi o que pude do " + p.nome + " em ") +
                      u8(raiz) + ".";
  if (!ficaram.empty()) texto += "\nFicaram:" + linhas(ficaram);
  std::string erros;
  if (!r.falhas.empty()) erros = "Não consegui remover:" + linhas(r.falhas);
  for (const std::string& f : r.falhas) face.registrar("não removido: " + f);
  if (erros.empty()) face.registrar("removido");
  face.removido(p.nome, texto, erros);
  return erros.empty() ? 0 : 1;
}

}  // namespace

int removerInstalacao(Face& face, const Produto& p, const fs::path& raiz) {
  face.nomearProduto(p.nome, p.dadosTexto);
  int status = conferirPasta(face, p, raiz);
  if (status != CONTINUA) return status;
  if (!face.confirmarRemocao(p.nome, u8(raiz), oQueFica(p))) return 0;

  Instalacao instalacao(raiz);
  std::error_code erro;
  // The log (and the lock) only in a folder of the installation's own.
  TravaDaPasta trava;
  if (fs::is_directory(fs::symlink_status(instalacao.pasta, erro))) {
    status = trava.ocupar(face, instalacao);
    if (status != CONTINUA) return status;
    limparRestos(instalacao, p);
    face.usarLog(instalacao.log());
    face.registrar("== " + p.nome + " (" + SISTEMA + "): remoção em " + u8(raiz));
    // Until the end, the folder says whose it is: a removal cut short is
    // found and finished by the next --remover.
    gravarDuravel(instalacao.remocaoEmAndamento(), p.id + "\n", erro);
  }
  Remocao r = removerPrograma(raiz, p);
  // An update that died half-way has nothing left to put back.
  fecharDiario(instalacao, erro);
  removerAtalhos(p, raiz, r.falhas);
  removerMarcadores(raiz, r);
  if (!esquecerInstalacao(p, raiz))
    r.falhas.push_back(u8(arquivoInstalacoes()) + " (não consegui tirar a linha do " + p.nome +
                       ")");
  else if (!outraInstalacao(p))
    removerBase(p.id);
  // Last: with anything left undone, --remover is tried again.
  if (r.falhas.empty()) {
    fs::remove(instalacao.remocaoEmAndamento(), erro);
    if (!erro) sincronizar(instalacao.pasta, erro);
  }
  return relatar(face, p, raiz, r);
}

int removerPeloComando(const Execucao& ex, Face& face) {
  fs::path raiz = ex.instalacao.raiz;
  if (ex.instaladorGeral) {
    int status = acharInstalacao(face, *ex.produto, raiz);
    if (status != CONTINUA) return status;
  }
  return removerInstalacao(face, *ex.produto, raiz);
}
