#include "main/escolha.h"

#include <cstdlib>
#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "canal/documento.h"
#include "canal/transferencia.h"
#include "comum/versao.h"
#include "comum/configuracao.h"
#include "comum/console.h"
#include "comum/texto.h"
#include "main/remocao.h"
#include "produtos/catalogo.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "tela/tela.h"

namespace fs = std::filesystem;

namespace {

// One line of the chooser.
struct Opcao {
  const Produto* produto;
  fs::path pasta;          // as found; empty when not installed
  std::string instalada;   // a valid version, or empty
  std::string ultima;      // a valid version, or empty when the site said nothing usable
  bool remover = false;    // the line that removes this installation
};

// The newest published version, or "" for any failure (they only change a
// label). Only "programa" and "versao" count here: the rest of the document
// is judged when the product is chosen. An answer past the document limit
// is cut off as it arrives, never held.
std::string ultimaPublicada(const Produto& p) {
  Pedido pedido;
  pedido.opcoes = {"-fsSL", "--connect-timeout", "10", "--max-time", "20"};
  pedido.url = URL_BASE + caminhoDoDocumento(p.id);
  pedido.limite = MAXIMO_DO_DOCUMENTO;
  std::string texto;
  if (transferirTexto(pedido, texto).fim != Fim::completa) return "";
  return lerDocumento(texto, p.id, false).lancamento.versaoPublicada;
}

// The installations of one product: its default folder first, then the
// registered ones, each folder once however it was spelled.
void acharInstalacoes(const Produto& p, const std::vector<Instalacao>& registro,
                      const std::string& ultima, std::vector<Opcao>& lista) {
  std::vector<fs::path> candidatas = {pastaPadraoDe(p)};
  for (const Instalacao& i : registro)
    if (i.id == p.id) candidatas.push_back(i.pasta);

  std::set<fs::path> vistas;
  size_t antes = lista.size();
  for (const fs::path& pasta : candidatas) {
    if (!vistas.insert(pastaCanonica(pasta)).second) continue;
    int numeros[3];
    std::string versao = lerVersaoInstalada(pasta / "instalador", numeros);
    if (versao == "nenhuma") continue;
    std::string marcado = lerProdutoMarcado(pasta / "instalador");
    if (!marcado.empty() && marcado != p.id) continue;
    lista.push_back({&p, pasta, versao, ultima});
  }
  if (lista.size() == antes) lista.push_back({&p, {}, "", ultima});
}

std::vector<Opcao> procurarInstalacoes() {
  if (aberta())
    diz("Procurando", "Procurando os sistemas da Quorbit instalados neste computador...", -1);
  else if (interativo)
    std::cout << "Procurando os sistemas instalados neste computador...\n" << std::flush;

  std::vector<Instalacao> registro = lerInstalacoes();
  if (!aberta() && interativo) std::cout << "Procurando as versões novas...\n" << std::flush;
  std::vector<Opcao> lista;
  for (const Produto& p : produtos()) acharInstalacoes(p, registro, ultimaPublicada(p), lista);
  // Removal lines come after all the others, so every other line keeps its
  // place and its number.
  for (size_t i = 0, n = lista.size(); i < n; i++) {
    if (lista[i].instalada.empty()) continue;
    lista.push_back(lista[i]);
    lista.back().remover = true;
  }
  return lista;
}

bool maisAntiga(const std::string& a, const std::string& b) {
  int na[3], nb[3];
  return versaoValida(a, na) && versaoValida(b, nb) && compararVersoes(na, nb) < 0;
}

std::string rotulo(const Opcao& o) {
  std::string pasta;
  if (o.pasta != pastaPadraoDe(*o.produto)) pasta = "  (" + u8(o.pasta) + ")";
  if (o.remover) return o.instalada + "  ->  Remover" + pasta;
  if (o.instalada.empty())
    return o.ultima.empty() ? "ainda não disponível" : "não instalado  ->  Instalar " + o.ultima;
  std::string r = o.instalada;
  if (o.ultima.empty())
    r += ", não consegui ver se há versão nova";
  else if (maisAntiga(o.instalada, o.ultima))
    r += "  ->  Atualizar para " + o.ultima;
  else
    r += ", já é a mais nova";
  return r + pasta;
}

// Why a chosen line needs nothing done: a notice title and its text, or
// empty titles for a line to install or update.
std::pair<std::string, std::string> semAcao(const Opcao& o) {
  if (o.remover) return {"", ""};
  const std::string& nome = o.produto->nome;
  if (o.ultima.empty() && o.instalada.empty())
    return {"Ainda não disponível",
            "O " + nome + " ainda não tem versão publicada para " + SISTEMA + "."};
  if (o.ultima.empty())
    return {"Sem resposta", "Não consegui consultar a versão mais nova do " + nome +
                                ". Confira a internet e tente de novo."};
  if (!o.instalada.empty() && !maisAntiga(o.instalada, o.ultima))
    return {"Nada a fazer", "O " + nome + " em " + u8(o.pasta) +
                                " já está na versão mais nova (" + o.instalada + ")."};
  return {"", ""};
}

// CONTINUA with the chosen line in escolhida, or the run's exit status.
int escolherNaTela(const std::vector<Opcao>& lista, size_t& escolhida) {
  std::vector<std::pair<std::string, std::string>> opcoes;
  for (const Opcao& o : lista) opcoes.push_back({o.produto->nome, rotulo(o)});
  for (;;) {
    int i = Tela::menu(cabecalho(), "O que você quer fazer?",
                       "Escolha o sistema com as setas e aperte Enter.", opcoes, 0);
    if (i < 0) return sair(0);
    auto [titulo, mensagem] = semAcao(lista[i]);
    if (titulo.empty()) {
      escolhida = static_cast<size_t>(i);
      return CONTINUA;
    }
    Tela::aviso(cabecalho(), titulo, mensagem, "OK");
  }
}

int escolherNoConsole(const std::vector<Opcao>& lista, size_t& escolhida) {
  if (!interativo)
    return falha(
        "diga qual produto instalar: --produto vinora-clin, a-domia, a-fisco, a-credi ou "
        "atarvo-impressor.");
  std::cout << "\n== Instalador Quorbit ==\n\nO que você quer fazer?\n";
  for (size_t i = 0; i < lista.size(); i++)
    std::cout << "  " << i + 1 << ") " << lista[i].produto->nome << "  -  " << rotulo(lista[i])
              << "\n";
  std::cout << "Digite o número (Enter cancela): " << std::flush;
  // strtol's rule (leading blanks, digits as far as they go); a number too
  // big for an int must cancel, not wrap around onto some line.
  long numero = std::strtol(lerLinha().c_str(), nullptr, 10);
  if (numero < 1 || numero > static_cast<long>(lista.size())) {
    std::cout << "Cancelado.\n";
    return sair(0);
  }
  escolhida = static_cast<size_t>(numero - 1);
  auto [titulo, mensagem] = semAcao(lista[escolhida]);
  if (!titulo.empty()) {
    std::cout << mensagem << "\n";
    return sair(0);
  }
  return CONTINUA;
}

}  // namespace

int escolherProduto(Execucao& ex) {
  std::vector<Opcao> lista = procurarInstalacoes();
  size_t escolhida = 0;
  int status = aberta() ? escolherNaTela(lista, escolhida)
                                       : escolherNoConsole(lista, escolhida);
  if (status != CONTINUA) return status;
  const Opcao& o = lista[escolhida];
  if (o.remover) return removerInstalacao(*o.produto, o.pasta);
  ex.produtoPedido = o.produto->id;
  if (!o.pasta.empty()) {
    ex.raiz = o.pasta;
    ex.pastaDoInstalador = ex.raiz / "instalador";
    ex.instaladorGeral = false;
  }
  return CONTINUA;
}
