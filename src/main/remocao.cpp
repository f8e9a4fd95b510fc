// Removing an installation: the program goes, the user's data and the
// safety copies stay where they are.
#include "main/remocao.h"

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "comum/configuracao.h"
#include "comum/console.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "tela/tela.h"
#include "transacao/conclusao.h"
#include "transacao/diario.h"
#include "transacao/remocao.h"
#include "transacao/trava.h"

namespace fs = std::filesystem;

namespace {

// The folder holds this product: its marker says so, or, without a
// marker, its launcher or a version is there.
bool temOProduto(const Produto& p, const fs::path& raiz) {
  std::string marcado = lerProdutoMarcado(raiz / "instalador");
  if (!marcado.empty()) return marcado == p.id;
  int numeros[3];
  std::error_code erro;
  return fs::exists(fs::symlink_status(raiz / p.script, erro)) ||
         lerVersaoInstalada(raiz / "instalador", numeros) != "nenhuma";
}

std::string listaDePastas(const std::vector<fs::path>& pastas) {
  std::string lista;
  for (const fs::path& p : pastas) lista += (lista.empty() ? "" : ", ") + u8(p);
  return lista;
}

// The default folder and the registered ones, like the chooser's scan.
int acharInstalacao(const Produto& p, fs::path& raiz) {
  std::vector<fs::path> candidatas = {pastaPadraoDe(p)};
  for (const Instalacao& i : lerInstalacoes())
    if (i.id == p.id) candidatas.push_back(i.pasta);
  std::set<fs::path> vistas;
  std::vector<fs::path> achadas;
  for (const fs::path& c : candidatas) {
    std::error_code erro;
    if (!vistas.insert(pastaCanonica(c)).second || !fs::is_directory(c, erro)) continue;
    if (temOProduto(p, c)) achadas.push_back(c);
  }
  if (achadas.empty())
    return falha("não encontrei o " + p.nome + " instalado; diga a pasta com --raiz PASTA.");
  if (achadas.size() > 1)
    return falha("o " + p.nome + " está instalado em mais de uma pasta (" +
                 listaDePastas(achadas) + "); diga qual com --raiz PASTA.");
  raiz = achadas[0];
  return CONTINUA;
}

// A folder that is the whole disk or the whole home is never emptied.
int conferirPasta(const Produto& p, const fs::path& raiz) {
  std::error_code erro;
  if (!fs::is_directory(raiz, erro)) return falha("a pasta do sistema não existe: " + u8(raiz));
  fs::path canonica = pastaCanonica(raiz);
  if (normalizarPasta(canonica).empty() || canonica == pastaCanonica(casa()))
    return falha("a pasta " + u8(raiz) + " é a pasta pessoal ou o disco inteiro; remova o " +
                 p.nome + " à mão.");
  if (!temOProduto(p, raiz))
    return falha("a pasta " + u8(raiz) + " não tem o " + p.nome + " instalado.");
  return CONTINUA;
}

std::string oQueFica(const Produto& p) {
  if (p.dados.empty()) return "As cópias em copias/ ficam nesta pasta.";
  return "Os dados (" + p.dadosTexto + ") e as cópias em copias/ ficam nesta pasta.";
}

bool confirmar(const Produto& p, const fs::path& raiz) {
  std::string apagados =
      " O programa, a cópia do instalador, os atalhos e o registro da instalação são apagados.";
  if (aberta()) {
    std::string mensagem =
        "Remover o " + p.nome + " desta pasta?\n  " + u8(raiz) + "\n\n" + oQueFica(p) + apagados;
    return Tela::pergunta(cabecalho(), "Remover o " + p.nome, mensagem, {"Remover", "Cancelar"},
                          1) == 0;
  }
  std::cout << "== Remover o " << p.nome << " (" << SISTEMA << ") ==\n\nPasta do sistema : "
            << u8(raiz) << "\n"
            << oQueFica(p) << apagados << "\n";
  if (perguntaSimNao("Remover o " + p.nome + " de " + u8(raiz) + "?")) return true;
  std::cout << "Cancelado.\n";
  return false;
}

std::string linhas(const std::vector<std::string>& itens) {
  std::string texto;
  for (const std::string& i : itens) texto += "\n  " + i;
  return texto;
}

int relatar(const Produto& p, const fs::path& raiz, const Remocao& r) {
  std::vector<std::string> ficaram;
  for (const fs::path& f : r.ficaram) ficaram.push_back(u8(f));
  std::string texto = (r.falhas.empty() ? "O " + p.nome + " foi removido de "
                                       : "Removi o que pude do " + p.nome + " em ") +
                      u8(raiz) + ".";
  if (!ficaram.empty()) texto += "\nFicaram:" + linhas(ficaram);
  std::string erros;
  if (!r.falhas.empty()) erros = "Não consegui remover:" + linhas(r.falhas);
  for (const std::string& f : r.falhas) registrar("não removido: " + f);
  if (erros.empty()) registrar("removido");
  bool naTela = aberta();
  if (naTela) {
    Tela::aviso(cabecalho(), erros.empty() ? "Removido" : "Remoção incompleta",
                erros.empty() ? texto : erros + "\n\n" + texto, "OK");
    Tela::terminar();
  }
  // On the normal screen too, which is what stays after the run.
  std::cout << "\n" << texto << "\n" << std::flush;
  if (!erros.empty()) std::cerr << "\nERRO: " << erros << "\n" << std::flush;
  int status = erros.empty() ? 0 : 1;
  return naTela ? status : sair(status);
}

}  // namespace

int removerInstalacao(const Produto& p, const fs::path& raiz) {
  usarProduto(&p);
  int status = conferirPasta(p, raiz);
  if (status != CONTINUA) return status;
  if (!confirmar(p, raiz)) return sair(0);

  fs::path pastaDoInstalador = raiz / "instalador";
  std::error_code erro;
  // The log (and the lock) only in a folder of the installation's own.
  TravaDaPasta trava;
  if (fs::is_directory(fs::symlink_status(pastaDoInstalador, erro))) {
    status = trava.ocupar(raiz);
    if (status != CONTINUA) return status;
    g_log = pastaDoInstalador / "instalador.log";
    registrar("== " + p.nome + " (" + SISTEMA + "): remoção em " + u8(raiz));
  }
  Remocao r = removerPrograma(raiz, p);
  // An update that died half-way has nothing left to put back.
  fecharDiario(pastaDoInstalador, erro);
  removerAtalhos(p, raiz, r.falhas);
  if (!esquecerInstalacao(p, raiz))
    r.falhas.push_back(u8(arquivoInstalacoes()) + " (não consegui tirar a linha do " + p.nome +
                       ")");
  return relatar(p, raiz, r);
}

int removerPeloComando(const Execucao& ex) {
  fs::path raiz = ex.raiz;
  if (ex.instaladorGeral) {
    int status = acharInstalacao(*P, raiz);
    if (status != CONTINUA) return status;
  }
  return removerInstalacao(*P, raiz);
}
