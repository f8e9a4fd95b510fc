#pragma once
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

// The full-screen face: ANSI escapes and box-drawing characters on the
// terminal's alternate screen. Every screen is painted from scratch.
namespace Tela {

// A drawn frame: top row, left column, height and width (1-based, borders included).
struct Quadro {
  int linha;
  int coluna;
  int altura;
  int largura;
};

// The start-up rule: true when this run may open the session (no --sim,
// --texto or --so-verificar, both ends a terminal, a usable TERM, and a
// remote login only with INSTALADOR_TELAS).
bool podeAbrir(bool interativo, bool soConsole, bool soVerificar);

// The session: opened at most once per run, closed by terminar (harmless twice).
bool iniciar();
void terminar();

// Drawing primitives: each composes its output and writes it once.
void fundo(const std::string& titulo, const std::string& rodape);
Quadro quadro(int altura, int largura, const std::string& titulo);
int texto(const Quadro& q, int linha, const std::vector<std::string>& linhas);
void botoes(const Quadro& q, int linha, const std::vector<std::string>& rotulos, int selecionado,
            bool ativo);

// Dialogs.
int pergunta(const std::string& tituloTela, const std::string& tituloQuadro,
             const std::string& mensagem, const std::vector<std::string>& botoes, int inicial);
void aviso(const std::string& tituloTela, const std::string& tituloQuadro,
           const std::string& mensagem, const std::string& botao);
int menu(const std::string& tituloTela, const std::string& tituloQuadro,
         const std::string& mensagem,
         const std::vector<std::pair<std::string, std::string>>& opcoes, int inicial);
// One line of a menu, for a screen that may be too narrow for it.
struct ItemDoMenu {
  std::string nome;
  std::string rotulo;
  // The line when nome and rotulo must be cut: what the line does comes
  // first, so that a cut never hides it. Empty: nome and rotulo, cut.
  std::string curto;
  // Shown whole, on lines of its own, while this line is selected and cut.
  std::string pasta;
};
int menuDeItens(const std::string& tituloTela, const std::string& tituloQuadro,
                const std::string& mensagem, const std::vector<ItemDoMenu>& itens, int inicial);
bool editar(const std::string& tituloTela, const std::string& tituloQuadro,
            const std::string& mensagem, std::string& valor);
// rodape: the footer's keys; "Aguarde..." when none can be pressed.
void andamento(const std::string& tituloTela, const std::string& tituloQuadro,
               const std::string& mensagem, double fracao, const char* rodape = nullptr);

namespace detalhe {

// True while the full-screen session is on.
bool& ligada();
// The terminal attributes of standard input as they were when the session opened.
termios& original();
// For the handler of a signal that ends the run (async-signal-safe): while
// the session is on, closes the alternate screen and puts those attributes
// back, once; otherwise does nothing.
void devolverTerminal();

// Screen size of standard output; false when unavailable (not a terminal, 0 columns).
bool tamanho(int& linhas, int& colunas);
// The same size, or 24 x 80 when unavailable: the fallback of the
// background, the frame and the dialogs alike.
struct Tamanho {
  int linhas = 24, colunas = 80;
};
Tamanho tamanhoOuPadrao();
// "\e[" linha ";" coluna "H".
std::string vai(int linha, int coluna);

// One decoded key; texto holds the bytes of a typed character.
struct Tecla {
  enum Tipo {
    nenhuma,
    cima,
    baixo,
    esquerda,
    direita,
    enter,
    esc,
    tab,
    apagar,
    excluir,
    inicio,
    fim,
    caractere
  } tipo = nenhuma;
  std::string texto;
};
// One key; nenhuma when the terminal was resized while waiting, so that
// the dialog repaints at the new size.
Tecla lerTecla();
// While the session is on: the read end of the pipe a resize writes to
// (-1 otherwise), and dropping the keys typed before a dialog showed.
int avisoDeTamanho();
void descartaDigitadas();

// Text layout: every UTF-8 character counts as one column.
int colunas(const std::string& s);
std::string corta(const std::string& s, int n);
std::string preenche(const std::string& s, int n);
std::vector<std::string> quebra(const std::string& s, int largura);

}  // namespace detalhe
}  // namespace Tela
