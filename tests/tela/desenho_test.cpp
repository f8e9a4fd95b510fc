// Drawing primitives: the exact escape strings and geometry.
#include <gtest/gtest.h>

#include "tela/tela.h"
#include "tela/terminal.h"

using Tela::Quadro;
using Tela::detalhe::vai;

// Checks what the drawing calls write and the frame rectangle they return. naTela runs a lambda
// under a given terminal size and hands back the output, which is either compared byte for byte or
// replayed on an Ecra to read cells and colours. Positions are row first, then column, counted
// from 1, and a Quadro literal lists row, column, height and width. Because the comparisons are
// exact, reordering two writes or adding a redundant colour change fails a test even when the
// screen would look the same.
static std::string vezes(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(Desenho, vaiNaoCorrigeNada) {
  // Out-of-range positions go into the sequence unchanged, so keeping them on the screen is up to
  // the callers.
  EXPECT_EQ(vai(3, 10), "\x1b[3;10H");
  EXPECT_EQ(vai(0, 2), "\x1b[0;2H");
  EXPECT_EQ(vai(-1, -12), "\x1b[-1;-12H");
}

TEST(Desenho, tamanhoDaSaida) {
  int r = -1, c = -1;
  bool ok = true;
  // ok starts true and r and c start at -1, so each result checked below has to come from the
  // call.
  naTela(0, 0, "", [&] { ok = Tela::detalhe::tamanho(r, c); });
  EXPECT_FALSE(ok);
  naTela(33, 101, "", [&] { ok = Tela::detalhe::tamanho(r, c); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(r, 33);
  EXPECT_EQ(c, 101);
  naTela(24, 0, "", [&] { ok = Tela::detalhe::tamanho(r, c); });
  EXPECT_FALSE(ok);  // 0 columns counts as unavailable
}

TEST(Desenho, fundoSemTamanhoUsa24Por80) {
  std::string saida = naTela(0, 0, "", [] { Tela::fundo("T", "F"); });
  // Title and footer both end at column 79: " T" plus 77 blanks from column 1, "F" plus 77 blanks
  // from column 2.
  EXPECT_EQ(saida, AZUL + "\x1b[2J\x1b[1;1H T" + std::string(77, ' ') + "\x1b[2;2H" +
                       vezes("─", 78) + "\x1b[24;2HF" + std::string(77, ' '));
}

TEST(Desenho, fundoSegueOTamanhoDoTerminal) {
  Ecra e(30, 100, naTela(30, 100, "", [] { Tela::fundo("Instalador Quorbit", "Aguarde..."); }));
  EXPECT_EQ(e.linha(1), " Instalador Quorbit" + std::string(81, ' '));
  EXPECT_EQ(e.linha(2), " " + vezes("─", 98) + " ");
  EXPECT_EQ(e.linha(30), " Aguarde..." + std::string(89, ' '));
  EXPECT_EQ(e.cor(15, 100), AZUL);  // the erased screen is blue, last column included
}

TEST(Desenho, fundoComZeroLinhasPoeORodapeNaLinhaZero) {
  std::string saida = naTela(0, 80, "", [] { Tela::fundo("", "F"); });
  // Only a column count of 0 triggers the 24 x 80 fallback. Here 80 columns are known, so the 0
  // rows are used as they come.
  EXPECT_NE(saida.find("\x1b[0;2HF"), std::string::npos);
}

TEST(Desenho, quadroDe80Por24) {
  Quadro q{};
  const std::string s = naTela(24, 80, "", [&] { q = Tela::quadro(9, 76, "Confirme"); });
  // 24 - 9 = 15 spare rows give row 15 / 2 = 7; 80 - 76 = 4 spare columns are too few to centre,
  // so the column is 2.
  EXPECT_EQ(q, (Quadro{7, 2, 9, 76}));
  std::string esperado;
  // The shadow is two columns wide, just right of the frame (2 + 76 = 78) and one row lower. The
  // strip written next lies on row 7 + 9 = 16.
  for (int i = 1; i <= 9; i++) esperado += SOMBRA + vai(7 + i, 78) + "  ";
  esperado += SOMBRA + vai(16, 4) + std::string(76, ' ');
  esperado += CINZA + vai(7, 2) + "┌" + vezes("─", 74) + "┐";
  for (int r = 8; r <= 14; r++) esperado += vai(r, 2) + "│" + std::string(74, ' ') + "│";
  esperado += vai(15, 2) + "└" + vezes("─", 74) + "┘";
  // The title with its two spaces takes 10 columns: 2 + (76 - 10) / 2 = 35.
  esperado += VERMELHO + vai(7, 35) + " Confirme ";
  EXPECT_EQ(s, esperado);
}

TEST(Desenho, quadroSemTamanhoUsa24Por80) {
  Quadro q{};
  naTela(0, 0, "", [&] { q = Tela::quadro(9, 76, "Confirme"); });
  EXPECT_EQ(q, (Quadro{7, 2, 9, 76}));
}

TEST(Desenho, quadroAlturaEPosicao) {
  struct {
    int linhas, colunas, altura, largura;
    Quadro esperado;
  } casos[] = {
      {24, 80, 17, 76, {3, 2, 17, 76}},  // 24 - 17 = 7 is not above 7
      {24, 80, 16, 76, {4, 2, 16, 76}},  // 8 is: (24 - 16) / 2
      {24, 80, 30, 76, {3, 2, 20, 76}},  // clamped to rows - 4
      {24, 80, 9, 70, {7, 5, 9, 70}},    // 80 - 70 = 10 is above 5
      {24, 80, 9, 75, {7, 2, 9, 75}},    // 5 is not
      {40, 120, 9, 76, {15, 22, 9, 76}},
      {24, 60, 9, 76, {7, 2, 9, 56}},  // width clamped to columns - 4
      {24, 5, 9, 76, {7, 2, 9, 2}},    // never under 2 columns
      {24, 1, 9, 76, {7, 2, 9, 2}},
  };
  for (const auto& c : casos) {
    Quadro q{};
    // Size is clamped before the position is worked out: 30 rows asked of 24 become 20, which
    // leaves 4, so the frame starts on row 3.
    naTela(c.linhas, c.colunas, "", [&] { q = Tela::quadro(c.altura, c.largura, ""); });
    EXPECT_EQ(q, c.esperado) << c.linhas << "x" << c.colunas << " " << c.altura << "x" << c.largura;
  }
}

TEST(Desenho, tituloDoQuadro) {
  std::string saida =
      naTela(24, 80, "", [] { Tela::quadro(9, 20, "Um título bem mais comprido"); });
  // w - 6 = 14 characters, then one space on each side, centred: 30 + (20 - 16) / 2.
  EXPECT_NE(saida.find(VERMELHO + vai(7, 32) + " Um título bem  "), std::string::npos);

  saida = naTela(24, 80, "", [] { Tela::quadro(9, 76, ""); });
  EXPECT_EQ(saida.find(VERMELHO), std::string::npos);

  // A frame under 6 columns keeps no title characters, only the two spaces.
  Quadro q{};
  saida = naTela(24, 9, "", [&] { q = Tela::quadro(5, 76, "Confirme"); });
  // 9 - 4 = 5 columns. The two spaces start at 2 + (5 - 2) / 2 = 3 and replace the first two
  // dashes of the top border.
  EXPECT_EQ(q.largura, 5);
  Ecra e(24, 9, saida);
  EXPECT_EQ(e.fora(), 0);
  EXPECT_EQ(e.trecho(q.linha, 2, 5), "┌  ─┐");
}

TEST(Desenho, textoCortaEPreencheAsLinhas) {
  Quadro q{7, 2, 9, 20};
  int fim = 0;
  std::string saida = naTela(24, 80, "", [&] {
    // The second argument is a row counted from the frame's top border: 7 + 2 = 9. Lines are 20 -
    // 4 = 16 columns wide and start two columns inside the frame.
    fim = Tela::texto(q, 2, {"curta", "uma linha longa demais para caber", "ção"});
  });
  // The result is the row after the last one drawn, also relative to the frame, so a caller can go
  // on from there: 2 + 3 lines = 5.
  EXPECT_EQ(fim, 5);
  EXPECT_EQ(saida, CINZA + vai(9, 4) + "curta" + std::string(11, ' ') + vai(10, 4) +
                       "uma linha longa " + vai(11, 4) + "ção" + std::string(13, ' '));
}

TEST(Desenho, textoParaNaUltimaLinhaDeDentro) {
  Quadro q{7, 2, 9, 20};
  std::vector<std::string> muitas(20, "x");
  int fim = 0;
  Ecra e(24, 80, naTela(24, 80, "", [&] { fim = Tela::texto(q, 2, muitas); }));
  EXPECT_EQ(fim, 8);  // rows 2 .. altura - 2 drawn
  EXPECT_EQ(e.trecho(14, 4, 1), "x");
  EXPECT_EQ(e.trecho(15, 4, 1), " ");  // the bottom border row is left alone
  std::string saida = naTela(24, 80, "", [&] { fim = Tela::texto(q, 2, {}); });
  EXPECT_EQ(fim, 2);
  // An empty list still selects the text colour and returns the starting row.
  EXPECT_EQ(saida, CINZA);
}

TEST(Desenho, botoesCentrados) {
  Quadro q{7, 2, 9, 76};
  // q is captured by reference, so the narrower widths set further down apply to the later calls.
  auto desenha = [&](int selecionado, bool ativo, std::vector<std::string> rotulos) {
    return naTela(24, 80, "", [&] { Tela::botoes(q, 7, rotulos, selecionado, ativo); });
  };
  // 7 + 4 + 7 = 18 columns start at 2 + (76 - 18) / 2 = 31, and the second button at 31 + 7 + 4 =
  // 42.
  EXPECT_EQ(desenha(0, true, {"Sim", "Não"}),
            DESTAQUE + vai(14, 31) + "< Sim >" + CINZA + vai(14, 42) + "< Não >");
  EXPECT_EQ(desenha(1, true, {"Sim", "Não"}),
            CINZA + vai(14, 31) + "< Sim >" + DESTAQUE + vai(14, 42) + "< Não >");
  // With ativo false the selected button gets the plain colour too.
  EXPECT_EQ(desenha(1, false, {"Sim", "Não"}),
            CINZA + vai(14, 31) + "< Sim >" + CINZA + vai(14, 42) + "< Não >");
  EXPECT_EQ(desenha(0, true, {}), "");
  // Total 13 + 10 + 4 = 27 in a frame 30 wide, whose text takes 26: each
  // button gets (26 - 1) / 2 = 12 columns with one between them, so both
  // stay whole buttons inside the frame, the longer label shortened.
  q.largura = 30;
  EXPECT_EQ(desenha(0, true, {"Atualizar", "Depois"}),
            DESTAQUE + vai(14, 5) + "< Atualiza >" + CINZA + vai(14, 18) + "< Depois >");
  // Narrower still: brackets alone, then bare letters, never past column 1 + 2 + 6.
  q.largura = 10;
  EXPECT_EQ(desenha(1, true, {"Sim", "Não", "Talvez"}),
            CINZA + vai(14, 4) + "S" + DESTAQUE + vai(14, 6) + "N" + CINZA + vai(14, 8) + "T");
  q.largura = 16;
  // The text width is 12, so each button gets (12 - 2) / 3 = 3 columns: the brackets and one
  // letter.
  EXPECT_EQ(desenha(2, true, {"Sim", "Não", "Talvez"}),
            CINZA + vai(14, 4) + "<S>" + CINZA + vai(14, 8) + "<N>" + DESTAQUE + vai(14, 12) + "<T>");
}
