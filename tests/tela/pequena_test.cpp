// Narrow and short terminals: nothing hangs, crashes or lands off the screen,
// and when the message does not fit, the controls stay inside the frame.
#include <gtest/gtest.h>

#include "tela/tela.h"
#include "tela/terminal.h"

static const std::string LONGA =
    "Há uma versão nova do Vinora Clin. A versão instalada é a 2.9.14 e a publicada é a "
    "2.10.0.\nDeseja atualizar agora? /home/usuaria/Sistemas/Quorbit/Vinora-Clin";

// Draws every dialog once (the keys end at once) on a linhas x colunas screen.
static void desenhaTodos() {
  Tela::pergunta("Instalador Quorbit", "Confirme", LONGA, {"Atualizar", "Agora não"}, 0);
  Tela::aviso("Instalador Quorbit", "Não deu certo", LONGA, "Fechar");
  Tela::menu("Instalador Quorbit", "Escolha", LONGA,
             {{"Vinora Clin", "instalar"}, {"A-Domia", "atualizar"}, {"A-Fisco", "em dia"}}, 2);
  std::string valor = "/home/usuaria/Sistemas";
  Tela::editar("Instalador Quorbit", "Pasta", LONGA, valor);
  Tela::andamento("Instalador Quorbit", "Baixando", LONGA, 0.5);
  Tela::andamento("Instalador Quorbit", "Procurando", LONGA, -1);
}

// Every size is drawn (none may crash or hang); from 5 x 5 up, where a frame
// with its shadow still fits under the title, nothing may land off the screen.
TEST(Pequena, nadaForaDaTela) {
  for (int linhas = 1; linhas <= 30; linhas++)
    for (int colunas = 1; colunas <= 90; colunas++) {
      Ecra e(linhas, colunas, naTela(linhas, colunas, "", desenhaTodos));
      if (linhas >= 5 && colunas >= 5) {
        EXPECT_EQ(e.fora(), 0) << linhas << "x" << colunas;
      }
    }
}

// First row (1-based) whose text holds s, or 0.
static int linhaCom(const Ecra& e, int linhas, const std::string& s) {
  for (int r = 1; r <= linhas; r++)
    if (e.linha(r).find(s) != std::string::npos) return r;
  return 0;
}

TEST(Pequena, osControlesFicamDentroDoQuadro) {
  const int C = 40;
  for (int R = 10; R <= 24; R++) {
    SCOPED_TRACE(std::to_string(R) + " linhas");
    {
      Ecra e(R, C, naTela(R, C, "", [] { Tela::pergunta("", "", LONGA, {"Sim", "Não"}, 1); }));
      int fundo = linhaCom(e, R, "└");
      ASSERT_GT(fundo, 0);
      EXPECT_EQ(linhaCom(e, R, "< Sim >    < Não >"), fundo - 1);
      EXPECT_EQ(e.trecho(fundo - 2, 4, 32), std::string(32, ' '));  // blank above the buttons
    }
    {
      std::string valor = "/opt/x";
      Ecra e(R, C, naTela(R, C, "", [&] { Tela::editar("", "", LONGA, valor); }));
      int fundo = linhaCom(e, R, "└");
      EXPECT_EQ(linhaCom(e, R, "/opt/x"), fundo - 2);
      EXPECT_EQ(e.cor(fundo - 2, 5), CAMPO);
    }
    {
      Ecra e(R, C, naTela(R, C, "", [] { Tela::andamento("", "", LONGA, 0.5); }));
      int fundo = linhaCom(e, R, "└");
      EXPECT_EQ(linhaCom(e, R, "  50%"), fundo - 2);
    }
    {
      Ecra e(R, C, naTela(R, C, "", [] { Tela::andamento("", "", LONGA, -1); }));
      int fundo = linhaCom(e, R, "└");
      EXPECT_EQ(e.trecho(fundo - 1, 4, 32), std::string(32, ' '));
    }
  }
}

TEST(Pequena, oMenuRolaParaMostrarAEscolha) {
  std::vector<std::pair<std::string, std::string>> opcoes;
  for (int i = 0; i < 12; i++) opcoes.push_back({"item" + std::to_string(i), "descrição"});
  // 14 rows: a frame of 10, room for 5 entries and no message line.
  std::string baixo7;
  for (int i = 0; i < 7; i++) baixo7 += BAIXO;
  Ecra e(14, 80, naTela(14, 80, baixo7, [&] { Tela::menu("", "", LONGA, opcoes, 1); }));
  int fundo = linhaCom(e, 14, "└");
  EXPECT_EQ(fundo, 12);
  EXPECT_EQ(linhaCom(e, 14, "item4"), 6);  // entries 4 to 8 on rows 6 to 10
  EXPECT_EQ(linhaCom(e, 14, "item8"), 10);
  EXPECT_EQ(e.cor(10, 4), DESTAQUE);
  EXPECT_EQ(linhaCom(e, 14, "item9"), 0);
  EXPECT_EQ(linhaCom(e, 14, "Vinora"), 0);  // the message gave way
  EXPECT_EQ(e.fora(), 0);
}
