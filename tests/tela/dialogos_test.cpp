// Dialogs driven by keys from a pipe, drawn on a pseudo-terminal of a known
// size and replayed on a grid: what the last repaint showed and what the
// dialog returned.
#include <gtest/gtest.h>

#include <cmath>

#include "tela/tela.h"
#include "tela/terminal.h"

using Tela::detalhe::colunas;
using Tela::detalhe::vai;

static const std::string TRES_LINHAS =
    "Há uma versão nova do Vinora Clin. A versão instalada é a 2.9.14 e a publicada é a "
    "2.10.0, com as correções de impressão e um relatório novo de atendimentos do mês. Deseja "
    "atualizar agora?";

static std::string vezes(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(Dialogos, perguntaEm80Por24) {
  ASSERT_EQ(Tela::detalhe::quebra(TRES_LINHAS, 72).size(), 3u);
  int escolha = -2;
  Ecra e(
      24, 80, naTela(24, 80, ENTER, [&] {
        escolha = Tela::pergunta("Instalador Quorbit", "Confirme", TRES_LINHAS, {"Sim", "Não"}, 0);
      }));
  EXPECT_EQ(escolha, 0);
  EXPECT_EQ(e.fora(), 0);
  EXPECT_EQ(e.trecho(7, 2, 1), "┌");    // 9 rows high at row 7, column 2
  EXPECT_EQ(e.trecho(15, 77, 1), "┘");  // 76 wide
  EXPECT_EQ(e.trecho(9, 4, 8), "Há uma v");
  EXPECT_EQ(e.trecho(14, 31, 18), "< Sim >    < Não >");
  EXPECT_EQ(e.cor(14, 31), DESTAQUE);
  EXPECT_EQ(e.cor(14, 42), CINZA);
  EXPECT_EQ(e.linha(24), " ←→ escolhe   Enter confirma   Esc cancela" + std::string(38, ' '));
  EXPECT_EQ(e.linha(1).substr(0, 19), " Instalador Quorbit");
}

TEST(Dialogos, perguntaTeclas) {
  struct {
    std::string teclas;
    int inicial, esperado, destacado;  // destacado: the button highlighted at the end
  } casos[] = {
      {ENTER, 0, 0, 0},
      {DIREITA + ENTER, 0, 1, 1},
      {DIREITA + DIREITA + ENTER, 0, 0, 0},  // wraps around
      {ESQUERDA + ENTER, 0, 1, 1},
      {CIMA + ENTER, 0, 1, 1},
      {BAIXO + ENTER, 1, 0, 0},
      {TAB + ENTER, 0, 1, 1},
      {"x\x01" + INICIO + ENTER, 1, 1, 1},  // keys with no effect
      {"\n", 1, 1, 1},
      {DIREITA + ESC, 0, -1, 1},
      {DIREITA, 0, -1, 1},  // end of input cancels
  };
  for (const auto& c : casos) {
    int escolha = -2;
    Ecra e(24, 80, naTela(24, 80, c.teclas, [&] {
             escolha = Tela::pergunta("", "Confirme", "Instalar?", {"Sim", "Não"}, c.inicial);
           }));
    EXPECT_EQ(escolha, c.esperado) << testing::PrintToString(c.teclas);
    int coluna = c.destacado == 0 ? 31 : 42;
    EXPECT_EQ(e.cor(13, coluna), DESTAQUE) << testing::PrintToString(c.teclas);
    EXPECT_EQ(e.cor(13, 73 - coluna), CINZA);
  }
}

TEST(Dialogos, perguntaEm60ColunasQuebraEm52) {
  Ecra e(24, 60, naTela(24, 60, "", [] {
           Tela::pergunta("", "Confirme", TRES_LINHAS, {"Sim", "Não"}, 0);
         }));
  auto linhas = Tela::detalhe::quebra(TRES_LINHAS, 52);
  ASSERT_EQ(linhas.size(), 4u);
  EXPECT_EQ(e.trecho(7, 2, 1), "┌");   // 10 rows high: (24 - 10) / 2
  EXPECT_EQ(e.trecho(7, 57, 1), "┐");  // 56 wide
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(e.trecho(9 + i, 4, 52), linhas[i] + std::string(52 - colunas(linhas[i]), ' '));
  EXPECT_EQ(e.fora(), 0);
}

TEST(Dialogos, perguntaSemTamanhoLimitaAAlturaA20) {
  std::string longa;
  for (int i = 0; i < 30; i++) longa += "linha\n";
  Ecra e(24, 80, naTela(0, 0, "", [&] { Tela::pergunta("", "", longa, {"OK"}, 0); }));
  EXPECT_EQ(e.trecho(3, 2, 1), "┌");  // 20 rows from row 3: (24 - 20) is not above 7
  EXPECT_EQ(e.trecho(22, 2, 1), "└");
  EXPECT_EQ(e.trecho(21, 37, 6), "< OK >");
  EXPECT_EQ(e.trecho(18, 4, 5), "linha");  // the message stops two blank rows above the button
  EXPECT_EQ(e.trecho(19, 4, 5), "     ");
}

TEST(Dialogos, avisoFechaComEnterEscOuFimDaEntrada) {
  for (const std::string& teclas : {ENTER, ESC, std::string(""), DIREITA + TAB + ENTER}) {
    Ecra e(24, 80,
           naTela(24, 80, teclas, [] { Tela::aviso("", "Pronto!", "Tudo certo.", "Fechar"); }));
    EXPECT_EQ(e.trecho(13, 35, 10), "< Fechar >");
    EXPECT_EQ(e.cor(13, 35), DESTAQUE);  // the single button stays selected
  }
}

TEST(Dialogos, menuColunaDosNomes) {
  Ecra e(24, 80, naTela(24, 80, BAIXO, [] {
           Tela::menu("", "Escolha", "Qual?", {{"ab", "x"}, {"abcd", "y"}}, 0);
         }));
  // Frame of 1 + 2 + 5 = 8 rows at row 8: message on 10, entries on 12 and 13.
  EXPECT_EQ(e.trecho(10, 4, 5), "Qual?");
  EXPECT_EQ(e.trecho(12, 4, 72), "  ab     x" + std::string(62, ' '));
  EXPECT_EQ(e.trecho(13, 4, 72), "  abcd   y" + std::string(62, ' '));
  EXPECT_EQ(e.cor(12, 4), CINZA);
  EXPECT_EQ(e.cor(13, 4), DESTAQUE);
  EXPECT_EQ(e.cor(13, 75), DESTAQUE);  // across the whole text width
  EXPECT_EQ(e.trecho(24, 1, 42), " ↑↓ escolhe   Enter confirma   Esc cancela");
}

TEST(Dialogos, menuTeclas) {
  std::vector<std::pair<std::string, std::string>> tres = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  struct {
    std::string teclas;
    int inicial, esperado;
  } casos[] = {
      {CIMA + ENTER, 0, 2}, {BAIXO + ENTER, 2, 0},
      {TAB + ENTER, 0, 1},  {ESQUERDA + DIREITA + ENTER, 1, 1},
      {BAIXO + ESC, 0, -1}, {"", 1, -1},
  };
  for (const auto& c : casos) {
    int escolha = -2;
    naTela(24, 80, c.teclas, [&] { escolha = Tela::menu("", "", "", tres, c.inicial); });
    EXPECT_EQ(escolha, c.esperado) << testing::PrintToString(c.teclas);
  }
}

// Runs the editor on valor with the given keys; returns what it returned.
static bool edita(std::string& valor, const std::string& teclas, int colunasDaTela = 80,
                  std::string* saida = nullptr) {
  bool ok = false;
  std::string s = naTela(24, colunasDaTela, teclas,
                         [&] { ok = Tela::editar("", "Pasta", "Onde instalar?", valor); });
  if (saida) *saida = s;
  return ok;
}

TEST(Dialogos, editarTeclas) {
  struct {
    std::string teclas;
    bool confirmado;
    std::string valor;
  } casos[] = {
      {ENTER, true, "/opt/x"},
      {APAGAR + ENTER, true, "/opt/"},
      {APAGAR + INICIO + EXCLUIR + ENTER, true, "opt/"},
      {APAGAR + ESC, false, "/opt/x"},
      {APAGAR, false, "/opt/x"},  // end of input abandons the edit
      {ESQUERDA + ESQUERDA + "é" + ENTER, true, "/opté/x"},
      {"é" + ESQUERDA + "a" + ENTER, true, "/opt/xaé"},
      {"é" + APAGAR + ENTER, true, "/opt/x"},
      {INICIO + APAGAR + ENTER, true, "/opt/x"},  // nothing before the cursor
      {EXCLUIR + ENTER, true, "/opt/x"},          // nothing after it
      {INICIO + DIREITA + EXCLUIR + FIM + " y" + ENTER, true, "/pt/x y"},
      {"\x1b[1~\x1b[3~\x1b[4~z" + ENTER, true, "opt/xz"},
      {"\x1b[5~" + ENTER, true, "/opt/x~"},  // page up: the "~" is typed
      {CIMA + BAIXO + TAB + "\x01" + ENTER, true, "/opt/x"},
  };
  for (const auto& c : casos) {
    std::string valor = "/opt/x";
    EXPECT_EQ(edita(valor, c.teclas), c.confirmado) << testing::PrintToString(c.teclas);
    EXPECT_EQ(valor, c.valor) << testing::PrintToString(c.teclas);
  }
}

TEST(Dialogos, editarApagaCaracteresInteiros) {
  std::string valor = "ação";
  EXPECT_TRUE(edita(valor, ESQUERDA + ESQUERDA + APAGAR + EXCLUIR + ENTER));
  EXPECT_EQ(valor, "ao");
}

TEST(Dialogos, editarMostraOCampoEOCursor) {
  std::string valor = "/opt/x", saida;
  edita(valor, ESQUERDA, 80, &saida);
  Ecra e(24, 80, saida);
  // Frame of 1 + 6 rows at row 8: message on 10, field on 12.
  EXPECT_EQ(e.trecho(12, 5, 70), "/opt/x" + std::string(64, ' '));
  EXPECT_EQ(e.cor(12, 5), CAMPO);
  EXPECT_EQ(e.cor(12, 74), CAMPO);
  EXPECT_EQ(e.cor(12, 75), CINZA);
  EXPECT_EQ(e.cor(12, 4), CINZA);
  EXPECT_EQ(e.trecho(24, 1, 54), " Digite a pasta   ←→ move   Enter confirma   Esc volta");
  // The cursor was shown on the "x", then hidden again after the key.
  EXPECT_EQ(saida.substr(saida.rfind("\x1b[?25h")), "\x1b[?25h" + vai(12, 10) + "\x1b[?25l");
  EXPECT_FALSE(e.cursorVisivel());
}

TEST(Dialogos, editarRolaOTextoLongo) {
  std::string cem;
  for (int i = 0; i < 100; i++) cem += static_cast<char>('a' + i % 26);
  std::string saida;
  edita(cem, "", 80, &saida);
  Ecra fim(24, 80, saida);
  // p = 100, skip = 31: characters 32 to 100, then one blank where the cursor sits.
  EXPECT_EQ(fim.trecho(12, 5, 70), cem.substr(31) + " ");
  EXPECT_EQ(saida.substr(saida.rfind("\x1b[?25h")), "\x1b[?25h" + vai(12, 74) + "\x1b[?25l");

  // Going left keeps the cursor on the last column until the start comes into view.
  edita(cem, vezes(ESQUERDA, 10), 80, &saida);
  Ecra esquerda(24, 80, saida);
  EXPECT_EQ(esquerda.trecho(12, 5, 70), cem.substr(21, 70));
  EXPECT_EQ(saida.substr(saida.rfind("\x1b[?25h")), "\x1b[?25h" + vai(12, 74) + "\x1b[?25l");
  edita(cem, INICIO, 80, &saida);
  Ecra inicio(24, 80, saida);
  EXPECT_EQ(inicio.trecho(12, 5, 70), cem.substr(0, 70));
  EXPECT_EQ(saida.substr(saida.rfind("\x1b[?25h")), "\x1b[?25h" + vai(12, 5) + "\x1b[?25l");
}

TEST(Dialogos, andamentoBarra) {
  struct {
    double fracao;
    int cheias;
    const char* porcento;
  } casos[] = {{0.5, 29, "  50%"}, {0.004, 0, "   0%"}, {0.995, 58, " 100%"},
               {1.7, 58, " 100%"}, {0, 0, "   0%"},     {1, 58, " 100%"}};
  for (const auto& c : casos) {
    // Frame 70 wide and 7 rows high at row 8, column 5: bar on row 12, from column 8.
    Ecra e(24, 80, naTela(24, 80, "", [&] {
             Tela::andamento("", "Baixando", "Recebendo o pacote...", c.fracao);
           }));
    EXPECT_EQ(e.trecho(12, 8, 63), vezes("█", c.cheias) + vezes("░", 58 - c.cheias) + c.porcento)
        << c.fracao;
    EXPECT_EQ(e.linha(24).substr(0, 11), " Aguarde...");
    EXPECT_EQ(e.fora(), 0);
  }
}

TEST(Dialogos, andamentoSemBarra) {
  for (double fracao : {-1.0, std::nan("")}) {
    std::string saida =
        naTela(24, 80, "", [&] { Tela::andamento("", "Procurando", "Procurando...", fracao); });
    Ecra e(24, 80, saida);
    EXPECT_EQ(e.trecho(9, 5, 1), "┌");  // 2 rows shorter: 5 rows at (24 - 5) / 2
    EXPECT_EQ(e.trecho(13, 5, 1), "└");
    EXPECT_EQ(saida.find("░"), std::string::npos);
  }
}

TEST(Dialogos, andamentoLarguras) {
  struct {
    int colunas, largura;
  } casos[] = {{0, 70}, {120, 70}, {74, 70}, {73, 69}, {40, 36}};
  for (const auto& c : casos) {
    std::string saida = naTela(24, c.colunas, "", [] { Tela::andamento("", "", "x", 0.5); });
    int tela = c.colunas ? c.colunas : 80;
    Ecra e(24, tela, saida);
    int esquerda = tela - c.largura > 5 ? (tela - c.largura) / 2 : 2;
    EXPECT_EQ(e.trecho(8, esquerda + c.largura - 1, 1), "┐") << c.colunas;
    EXPECT_EQ(e.trecho(12, esquerda + c.largura - 5, 1), "%") << c.colunas;
  }
}
