// Measuring, cutting, filling and wrapping: one column per UTF-8 character.
#include <gtest/gtest.h>

#include "tela/tela.h"

using namespace Tela::detalhe;
using Linhas = std::vector<std::string>;

TEST(Medida, colunasContaOsBytesQueComecamCaracteres) {
  EXPECT_EQ(colunas(""), 0);
  EXPECT_EQ(colunas("Olá!x"), 5);
  EXPECT_EQ(colunas("┌─┐"), 3);
  EXPECT_EQ(colunas("\xC3"), 1);  // lead byte without its continuation
  EXPECT_EQ(colunas("\xA9"), 0);  // continuation without a lead byte
  EXPECT_EQ(colunas("a\tb\x1b"), 4);
  EXPECT_EQ(colunas("日本"), 2);  // wide on screen, still one each
}

TEST(Medida, cortaNuncaParteUmCaractere) {
  struct {
    const char* texto;
    int n;
    const char* esperado;
  } casos[] = {
      {"Atenção", 5, "Atenç"},
      {"Atenção", 0, ""},
      {"Atenção", 20, "Atenção"},
      {"Atenção", -1, "Atenção"},
      {"ção", 1, "ç"},
      {"\xA9\xA9x", 0, "\xA9\xA9"},
      {"", 3, ""},
      {"┌─┐", 2, "┌─"},
  };
  for (const auto& c : casos) EXPECT_EQ(corta(c.texto, c.n), c.esperado) << c.texto << " " << c.n;
  EXPECT_EQ(corta("Atenção", 5).size(), 6u);
}

TEST(Medida, preencheDaExatamenteNColunas) {
  struct {
    const char* texto;
    int n;
    const char* esperado;
  } casos[] = {
      {"Não", 6, "Não   "}, {"Instalar", 4, "Inst"}, {"", 3, "   "},
      {"abc", 0, ""},       {"abc", -2, "abc"},      {"é", 1, "é"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(preenche(c.texto, c.n), c.esperado) << c.texto << " " << c.n;
    if (c.n >= 0) {
      EXPECT_EQ(colunas(preenche(c.texto, c.n)), c.n);
    }
  }
}

TEST(Medida, quebraParagrafosEPalavras) {
  struct {
    const char* texto;
    int largura;
    Linhas esperado;
  } casos[] = {
      {"", 10, {""}},
      {"abc\n", 10, {"abc", ""}},
      {"\n", 10, {"", ""}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"abcd efgh", 5, {"abcd", "efgh"}},
      {"abcdefghij kl", 4, {"abcd", "efgh", "ij", "kl"}},
      {"  abc", 10, {"abc"}},
      {"a  b", 10, {"a  b"}},
      {"abc ", 10, {"abc "}},
      {"abcde  fg", 6, {"abcde ", "fg"}},
      {"Clin da versão 1.2.3 para", 20, {"Clin da versão 1.2.3", "para"}},
      {"a\tb c", 3, {"a\tb", "c"}},               // a tab is part of a word
      {"abcdefgh\nij", 100, {"abcdefgh", "ij"}},  // a line feed always ends a line
      {"çãõ éí", 2, {"çã", "õ", "éí"}},           // cut by characters, not bytes
      {"abcdefgh", 4, {"abcd", "efgh"}},          // last piece exact: no empty line
  };
  for (const auto& c : casos)
    EXPECT_EQ(quebra(c.texto, c.largura), c.esperado) << c.texto << " / " << c.largura;
}

TEST(Medida, quebraRespeitaALargura) {
  const std::string texto =
      "Há uma versão nova do Vinora Clin: 2.10.0 (a instalada é 2.9.14). "
      "Baixar e instalar agora? /home/usuaria/Sistemas/Quorbit/Vinora-Clin/instalador";
  for (int largura = 1; largura <= 40; largura++)
    for (const std::string& linha : quebra(texto, largura))
      EXPECT_LE(colunas(linha), largura) << linha;
}

TEST(Medida, quebraComLarguraMenorQueUmUsaUm) {
  // Terminals under 9 columns give the dialogs a wrap width below 1.
  EXPECT_EQ(quebra("ab c", 0), (Linhas{"a", "b", "c"}));
  EXPECT_EQ(quebra("ab", -5), (Linhas{"a", "b"}));
}
