// Test driver for the full-screen face: opens the session, shows the dialog
// named by the first argument, closes the session and prints what came back
// on the normal screen.
//
//   tela-demonstracao pergunta TITULO MENSAGEM INICIAL BOTAO...
//   tela-demonstracao aviso TITULO MENSAGEM BOTAO
//   tela-demonstracao menu TITULO MENSAGEM INICIAL NOME DESCRICAO [NOME DESCRICAO]...
//   tela-demonstracao editar TITULO MENSAGEM VALOR
//   tela-demonstracao andamento TITULO MENSAGEM FRACAO   (then waits for a key)
//   tela-demonstracao diz TITULO MENSAGEM FRACAO         (then waits for a key)
//   tela-demonstracao simnao PERGUNTA
//   tela-demonstracao falha MENSAGEM [PRODUTO]
//   tela-demonstracao sair STATUS
#include <iostream>
#include <string>
#include <vector>

#include "comum/face.h"
#include "comum/sinais.h"
#include "produtos/catalogo.h"
#include "tela/tela.h"

namespace {

const char* const TITULO_TELA = "Demonstração";

FaceDaTela face;

int uso() {
  std::cerr << "uso: tela-demonstracao pergunta|aviso|menu|editar|andamento|diz|simnao|falha|sair "
               "ARGUMENTOS...\n";
  return 64;
}

int mostra(const std::vector<std::string>& a) {
  const std::string& qual = a[0];
  if (qual == "pergunta" && a.size() >= 5) {
    std::vector<std::string> botoes(a.begin() + 4, a.end());
    int r = Tela::pergunta(TITULO_TELA, a[1], a[2], botoes, std::stoi(a[3]));
    Tela::terminar();
    std::cout << "resultado: " << r << "\n";
  } else if (qual == "aviso" && a.size() == 4) {
    Tela::aviso(TITULO_TELA, a[1], a[2], a[3]);
    Tela::terminar();
    std::cout << "resultado: fechado\n";
  } else if (qual == "menu" && a.size() >= 6 && a.size() % 2 == 0) {
    std::vector<std::pair<std::string, std::string>> opcoes;
    for (size_t i = 4; i + 1 < a.size(); i += 2) opcoes.push_back({a[i], a[i + 1]});
    int r = Tela::menu(TITULO_TELA, a[1], a[2], opcoes, std::stoi(a[3]));
    Tela::terminar();
    std::cout << "resultado: " << r << "\n";
  } else if (qual == "editar" && a.size() == 4) {
    std::string valor = a[3];
    bool ok = Tela::editar(TITULO_TELA, a[1], a[2], valor);
    Tela::terminar();
    std::cout << "resultado: " << ok << " [" << valor << "]\n";
  } else if ((qual == "andamento" || qual == "diz") && a.size() == 4) {
    if (qual == "diz")
      face.diz(a[1], a[2], std::stod(a[3]));
    else
      Tela::andamento(TITULO_TELA, a[1], a[2], std::stod(a[3]));
    Tela::detalhe::lerTecla();
    Tela::terminar();
    std::cout << "resultado: fechado\n";
  } else if (qual == "simnao" && a.size() == 2) {
    bool sim = face.perguntaSimNao(a[1]);
    Tela::terminar();
    std::cout << "resultado: " << (sim ? "sim" : "não") << "\n";
  } else if (qual == "falha" && (a.size() == 2 || a.size() == 3)) {
    const Produto* p = a.size() == 3 ? acharProduto(a[2]) : nullptr;
    if (p) face.nomearProduto(p->nome, p->dadosTexto);
    int status = face.falha(a[1]);
    std::cout << "status: " << status << " tela: " << Tela::detalhe::ligada() << "\n";
    return status;
  } else if (qual == "sair" && a.size() == 2) {
    int status = face.sair(std::stoi(a[1]));
    std::cout << "status: " << status << " tela: " << Tela::detalhe::ligada() << "\n";
    return status;
  } else {
    Tela::terminar();
    return uso();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return uso();
  // Signals end it as they end the installer: the terminal comes back.
  prepararSinais();
  if (!face.abrir()) {
    std::cerr << "sem tela: a entrada padrão não é um terminal\n";
    return 65;
  }
  return mostra(a);
}
