#include "main/escolha.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "canal/documento.h"
#include "canal/download.h"
#include "canal/transferencia.h"
#include "comum/versao.h"
#include "comum/configuracao.h"
#include "comum/texto.h"
#include "main/remocao.h"
#include "produtos/catalogo.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"

namespace fs = std::filesystem;

namespace {

// One line of the chooser.
struct Opcao {
  const Produto* produto;
  fs::path pasta;          // as found; empty when not installed
  std::string instalada;   // a valid version, or empty
  std::string ultima;      // a valid version, or empty when the site said nothing usable
  std::string semResposta; // why the site could not be asked; empty when it answered
  bool remover = false;    // the line that removes this installation
};

// What the site said of one product: the newest published version, or ""
// (a failure only changes a label). Only "programa" and "versao" count
// here: the rest of the document is judged when the product is chosen.
struct Consulta {
  std::string ultima;
  std::string semResposta;  // the cause when the document could not be fetched
};

// Every product's document at once, in the same transfer loop, so the whole
// scan ends within the stall window; an answer past the document limit is
// cut off as it arrives, never held. Esc or Ctrl-C ends the scan.
std::vector<Consulta> consultarTodos(Face& face, Fim& fim) {
  const std::vector<Produto>& todos = produtos();
  std::vector<std::string> textos(todos.size());
  std::vector<Pedido> pedidos;
  for (size_t i = 0; i < todos.size(); i++) {
    pedidos.push_back(pedidoDoDocumento(URL_BASE + caminhoDoDocumento(todos[i].id), true));
    pedidos.back().receber = [&textos, i](const char* dados, size_t n) {
      textos[i].append(dados, n);
      return true;
    };
  }
  if (!pedidos.empty() && !face.comandosNoTerminal() && isatty(STDIN_FILENO))
    pedidos.front().cancelar = [&face] { return face.apertouEsc(); };
  std::vector<Transferencia> ts = transferirJuntos(pedidos);
  std::vector<Consulta> consultas(todos.size());
  fim = Fim::completa;
  for (size_t i = 0; i < todos.size(); i++) {
    if (ts[i].fim == Fim::cancelada || ts[i].fim == Fim::interrompida) fim = ts[i].fim;
    // No document at all (404) is the site saying that nothing is published.
    bool semDocumento = ts[i].statusCurl == 22 && ts[i].codigoHttp == 404;
    if (ts[i].fim != Fim::completa && !semDocumento) {
      consultas[i].semResposta = motivo(ts[i]);
      face.registrar("consulta do " + todos[i].nome + ": " + consultas[i].semResposta +
                     (ts[i].erros.empty() ? "" : " (" + aparado(ts[i].erros) + ")"));
      continue;
    }
    if (semDocumento) continue;
    consultas[i].ultima = lerDocumento(textos[i], todos[i].id, false).lancamento.versaoPublicada;
  }
  return consultas;
}

// The installations of one product, each folder once however it was spelled.
void acharInstalacoes(const Produto& p, const std::vector<Registrada>& registro,
                      const Consulta& c, std::vector<Opcao>& lista) {
  std::vector<Achada> achadas = instalacoesDe(p, registro);
  for (const Achada& a : achadas) lista.push_back({&p, a.pasta, a.versao, c.ultima, c.semResposta});
  if (achadas.empty()) lista.push_back({&p, {}, "", c.ultima, c.semResposta});
}

// comRemocao: a check lists states only, so it offers no removal.
std::vector<Opcao> procurarInstalacoes(Face& face, bool comRemocao, Fim& fim) {
  face.procurando();
  std::vector<Registrada> registro = lerInstalacoes();
  std::vector<Consulta> consultas = consultarTodos(face, fim);
  std::vector<Opcao> lista;
  for (size_t i = 0; i < produtos().size(); i++)
    acharInstalacoes(produtos()[i], registro, consultas[i], lista);
  if (!comRemocao) return lista;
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

std::string pastaDoRotulo(const Opcao& o) {
  if (o.pasta.empty() || o.pasta == pastaPadraoDe(*o.produto)) return "";
  return "  (" + u8(o.pasta) + ")";
}

std::string rotulo(const Opcao& o) {
  std::string pasta = pastaDoRotulo(o);
  if (o.remover) return o.instalada + "  ->  Remover" + pasta;
  if (o.instalada.empty() && o.ultima.empty())
    return o.semResposta.empty() ? "ainda não disponível" : "sem resposta do site";
  if (o.instalada.empty()) return "não instalado  ->  Instalar " + o.ultima;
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
  if (o.ultima.empty() && o.instalada.empty() && o.semResposta.empty())
    return {"Ainda não disponível",
            "O " + nome + " ainda não tem versão publicada para " + SISTEMA + "."};
  if (o.ultima.empty())
    return {"Sem resposta", "Não consegui consultar a versão mais nova do " + nome +
                                ". Confira a internet e tente de novo." +
                                (o.semResposta.empty() ? "" : "\nMotivo: " + o.semResposta)};
  if (!o.instalada.empty() && !maisAntiga(o.instalada, o.ultima))
    return {"Nada a fazer", "O " + nome + " em " + u8(o.pasta) +
                                " já está na versão mais nova (" + o.instalada + ")."};
  return {"", ""};
}

// What a check says of a line: its state, never an action.
std::string estado(const Opcao& o) {
  if (o.instalada.empty())
    return o.ultima.empty() ? "ainda não disponível"
                            : "não instalado (versão publicada: " + o.ultima + ")";
  std::string r = o.instalada;
  if (o.ultima.empty())
    r += ", não consegui ver se há versão nova";
  else if (maisAntiga(o.instalada, o.ultima))
    r += ", há versão nova: " + o.ultima;
  else
    r += ", já é a mais nova";
  return r + pastaDoRotulo(o);
}

// The line with what it does first, without the folder.
std::string curto(const Opcao& o) {
  const std::string& nome = o.produto->nome;
  if (o.remover) return "Remover " + nome + " " + o.instalada;
  if (o.instalada.empty())
    return o.ultima.empty() ? nome + ": ainda não disponível" : "Instalar " + nome + " " + o.ultima;
  if (!o.ultima.empty() && maisAntiga(o.instalada, o.ultima))
    return "Atualizar " + nome + " " + o.instalada + " -> " + o.ultima;
  return nome + " " + o.instalada + (o.ultima.empty() ? ": sem resposta" : ": já é a mais nova");
}

LinhaDoMenu linhaDoMenu(const Opcao& o) {
  auto [titulo, mensagem] = semAcao(o);
  std::string pasta = pastaDoRotulo(o).empty() ? "" : u8(o.pasta);
  return {o.produto->nome, rotulo(o), curto(o), pasta, titulo, mensagem};
}

}  // namespace

int escolherProduto(Execucao& ex, Face& face) {
  Fim fim;
  std::vector<Opcao> lista = procurarInstalacoes(face, !ex.soVerificar, fim);
  if (fim == Fim::cancelada) {
    face.registrar("procura cancelada");
    return 0;
  }
  if (fim == Fim::interrompida) return face.falha("interrompido pelo usuário (Ctrl-C).");
  if (ex.soVerificar) {
    std::string texto = "\n== Instalador Quorbit ==\n\n";
    for (const Opcao& o : lista) texto += "  " + o.produto->nome + "  -  " + estado(o) + "\n";
    face.noConsole(texto);
    return 0;
  }
  if (!face.interativa())
    return face.erroDeUso("diga qual produto instalar: --produto " + idsDosProdutos(" ou ") + ".");
  std::vector<LinhaDoMenu> linhas;
  for (const Opcao& o : lista) linhas.push_back(linhaDoMenu(o));
  int escolhida = face.escolher(linhas);
  if (escolhida < 0) return 0;
  const Opcao& o = lista[static_cast<size_t>(escolhida)];
  if (o.remover) return removerInstalacao(face, *o.produto, o.pasta);
  ex.produtoPedido = o.produto->id;
  if (!o.pasta.empty()) {
    ex.instalacao = Instalacao(o.pasta);
    ex.instaladorGeral = false;
  }
  return CONTINUA;
}
