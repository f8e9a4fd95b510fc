/*
 * Checks how an index of package members is read, and how two indexes are compared to decide which
 * stretches of a new package are copied from the old one and which are downloaded. The reading
 * tests use raw text, while the planning tests build indexes directly with indiceDe, so a fault in
 * the parser does not disturb them. Plans are compared whole, including the order of their
 * stretches. The last test covers the sentence that reports how much was downloaded.
 */
#include "canal/reaproveitamento.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Has the length of a SHA-256 in hexadecimal; the character must be a lower-case hex digit for
// lerIndice to take it.
std::string hashDe(char c) { return std::string(64, c); }

// The trailing space matters: the cases append the total size straight after it, then the hash of
// the whole.
const std::string PACOTE = "quorbit-publicar indice v1 ";

// Members back to back, each named by one hex digit of its hash.
Indice indiceDe(const std::vector<std::pair<uint64_t, char>>& membros) {
  // `tamanho` doubles as the running offset, so each member is pushed before its size is added:
  // sizes 10 and 100 give starts 0 and 10 and a total of 110.
  Indice i;
  for (const auto& m : membros) {
    i.membros.push_back({i.tamanho, m.first, hashDe(m.second)});
    i.tamanho += m.first;
  }
  i.sha256 = hashDe('f');
  return i;
}

TEST(LerIndice, TabelaDeCasos) {
  const std::string sha = hashDe('a'), outro = hashDe('b');
  struct Caso {
    const char* nome;
    std::string texto;
    // Several refused rows break one rule while the sums still agree. In "buraco entre membros",
    // 11 + 19 reaches the total of 30 but the start is not the previous end, 10; in "membro vazio"
    // only the zero size is wrong; in "membro enorme" only the size itself is too large.
    bool aceito;
    size_t membros;
  } casos[] = {
      {"dois membros", PACOTE + "30 " + sha + "\n0 10 " + sha + "\n10 20 " + outro + "\n", true, 2},
      {"um membro", PACOTE + "7 " + sha + "\n0 7 " + outro + "\n", true, 1},
      {"sem membros", PACOTE + "0 " + sha + "\n", false, 0},
      {"outro formato", "quorbit-publicar indice v2 7 " + sha + "\n0 7 " + sha + "\n", false, 0},
      {"sem fim de linha", PACOTE + "7 " + sha + "\n0 7 " + sha, false, 0},
      {"vazio", "", false, 0},
      {"buraco entre membros", PACOTE + "30 " + sha + "\n0 10 " + sha + "\n11 19 " + sha + "\n",
       false, 0},
      {"membros a mais", PACOTE + "10 " + sha + "\n0 10 " + sha + "\n10 5 " + sha + "\n", false, 0},
      {"membros a menos", PACOTE + "30 " + sha + "\n0 10 " + sha + "\n", false, 0},
      {"membro vazio", PACOTE + "10 " + sha + "\n0 0 " + sha + "\n0 10 " + sha + "\n", false, 0},
      {"membro enorme", PACOTE + "20000000 " + sha + "\n0 20000000 " + sha + "\n", false, 0},
      {"hash curto", PACOTE + "7 " + sha + "\n0 7 abc\n", false, 0},
      {"hash maiúsculo", PACOTE + "7 " + sha + "\n0 7 " + std::string(64, 'A') + "\n", false, 0},
      {"número com sinal", PACOTE + "7 " + sha + "\n+0 7 " + sha + "\n", false, 0},
      {"número enorme", PACOTE + "99999999999999999999 " + sha + "\n0 7 " + sha + "\n", false, 0},
      {"espaço a mais", PACOTE + "7 " + sha + "\n0  7 " + sha + "\n", false, 0},
      {"campo a mais", PACOTE + "7 " + sha + "\n0 7 " + sha + " x\n", false, 0},
      {"linha em branco", PACOTE + "7 " + sha + "\n0 7 " + sha + "\n\n", false, 0},
      {"retorno de carro", PACOTE + "7 " + sha + "\r\n0 7 " + sha + "\n", false, 0},
  };
  for (const Caso& c : casos) {
    Indice i;
    // The result is the reason for refusing, empty on success, so it is printed when a case goes
    // the wrong way.
    std::string recusa = lerIndice(c.texto, i);
    EXPECT_EQ(recusa.empty(), c.aceito) << c.nome << ": " << recusa;
    if (c.aceito) {
      EXPECT_EQ(i.membros.size(), c.membros) << c.nome;
      EXPECT_EQ(i.sha256, sha) << c.nome;
    }
  }
}

TEST(LerIndice, GuardaOsMembros) {
  Indice i;
  ASSERT_EQ(lerIndice(PACOTE + "30 " + hashDe('a') + "\n0 10 " + hashDe('b') + "\n10 20 " +
                          hashDe('c') + "\n",
                      i),
            "");
  EXPECT_EQ(i.tamanho, 30u);
  ASSERT_EQ(i.membros.size(), 2u);
  // The second member is the telling one: its start differs from zero and from its size, so
  // swapped fields would show.
  EXPECT_EQ(i.membros[1].inicio, 10u);
  EXPECT_EQ(i.membros[1].tamanho, 20u);
  EXPECT_EQ(i.membros[1].sha256, hashDe('c'));
}

// A copied stretch is a single member, hence the same index twice; `naBase` is its offset in the
// old package. Neighbours stay separate stretches even when they touch in both packages.
Trecho base(size_t membro, uint64_t naBase) { return {true, membro, membro, naBase}; }
// Downloaded stretches may span several members, with `ultimo` included: site(0, 2) is three of
// them.
Trecho site(size_t primeiro, size_t ultimo) { return {false, primeiro, ultimo, 0}; }

TEST(Planejar, TabelaDeCasos) {
  // The base: members 1, 2, 3 of 100 bytes each, at 0, 100, 200.
  const Indice anterior = indiceDe({{100, '1'}, {100, '2'}, {100, '3'}});
  struct Caso {
    const char* nome;
    Indice novo;
    // `desde` is an offset in the new package: 50 falls inside the member at 10 to 110, which is
    // planned again from its start, while 110 begins with the next one. `folga` is the longest
    // copied run between two downloads that is downloaded with them: 100 bytes are absorbed at
    // 100, 200 are not. Copies at either end stay copies even at 1000.
    uint64_t desde, folga;
    std::vector<Trecho> plano;
  } casos[] = {
      {"tudo igual", indiceDe({{100, '1'}, {100, '2'}, {100, '3'}}), 0, 0,
       {base(0, 0), base(1, 100), base(2, 200)}},
      {"nada igual", indiceDe({{10, 'a'}, {20, 'b'}, {30, 'c'}}), 0, 0, {site(0, 2)}},
      {"novos separados", indiceDe({{10, 'a'}, {100, '1'}, {20, 'b'}}), 0, 0,
       {site(0, 0), base(1, 0), site(2, 2)}},
      {"cópia curta vai junto", indiceDe({{10, 'a'}, {100, '1'}, {20, 'b'}}), 0, 100,
       {site(0, 2)}},
      {"cópia longa fica", indiceDe({{10, 'a'}, {100, '1'}, {100, '2'}, {20, 'b'}}), 0, 100,
       {site(0, 0), base(1, 0), base(2, 100), site(3, 3)}},
      {"cópias nas pontas ficam", indiceDe({{100, '3'}, {10, 'a'}, {100, '1'}}), 0, 1000,
       {base(0, 200), site(1, 1), base(2, 0)}},
      {"ordem nova", indiceDe({{100, '3'}, {100, '1'}}), 0, 0, {base(0, 200), base(1, 0)}},
      {"repetido", indiceDe({{100, '2'}, {100, '2'}}), 0, 0, {base(0, 100), base(1, 100)}},
      {"desde o meio de um membro", indiceDe({{10, 'a'}, {100, '1'}, {20, 'b'}}), 50, 0,
       {base(1, 0), site(2, 2)}},
      {"desde o fim de um membro", indiceDe({{10, 'a'}, {100, '1'}, {20, 'b'}}), 110, 0,
       {site(2, 2)}},
      {"já inteiro", indiceDe({{10, 'a'}, {100, '1'}}), 110, 0, {}},
  };
  for (const Caso& c : casos) EXPECT_EQ(planejar(c.novo, anterior, c.desde, c.folga), c.plano) << c.nome;
}

TEST(Planejar, TrechosCobremOPacote) {
  Indice novo = indiceDe({{10, 'a'}, {100, '1'}, {20, 'b'}, {30, 'c'}});
  std::vector<Trecho> plano = planejar(novo, indiceDe({{100, '1'}}), 0, 0);
  // Stops here on a mismatch, because the next lines index the third stretch. The two downloaded
  // members at the end, 20 and 30 bytes from 110, form that one stretch, so it must end at 160,
  // the size of the package.
  ASSERT_EQ(plano.size(), 3u);
  EXPECT_EQ(inicioDe(novo, plano[2]), 110u);
  EXPECT_EQ(fimDe(novo, plano[2]), 160u);
}

}  // namespace

// Sizes are shown in units of 1048576 bytes with one decimal: 6396314 is just over 6.1 of them.
// The flag alone decides whether the second half of the sentence appears, since the two calls pass
// the same numbers.
TEST(TextoDoReaproveitamento, SoFalaDoRestoQuandoAlgoVemDaBase) {
  const double total = 300.0 * 1048576;
  EXPECT_EQ(textoDoReaproveitamento(6396314, total, true),
            "6.1 MB baixados de 300.0 MB; o resto já estava neste computador");
  // Every member changed: everything comes from the site.
  EXPECT_EQ(textoDoReaproveitamento(6396314, total, false), "6.1 MB baixados de 300.0 MB");
}
