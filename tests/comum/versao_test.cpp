/*
 * Pins down the parsing and ordering of three-part versions with tables of cases. Parsing takes
 * exactly three runs of digits joined by dots and fills the caller's array only when the whole
 * text is accepted. Ordering then works on such arrays, so it compares numbers and not text: 2.0.0
 * comes before 10.0.0.
 */
#include "comum/versao.h"

#include <gtest/gtest.h>

#include <string>

TEST(Versao, formasAceitas) {
  struct Caso {
    const char* texto;
    int a, b, c;
  } casos[] = {
      {"1.4.12", 1, 4, 12},
      {"01.02.03", 1, 2, 3},  // leading zeros do not count
      {"0.0.0", 0, 0, 0},
      {"2147483647.2147483647.2147483647", 2147483647, 2147483647, 2147483647},
      {"0000000000000000000001.0.0", 1, 0, 0},
  };
  for (const Caso& c : casos) {
    int n[3] = {-1, -1, -1};
    ASSERT_TRUE(versaoValida(c.texto, n)) << c.texto;
    EXPECT_EQ(n[0], c.a) << c.texto;
    EXPECT_EQ(n[1], c.b) << c.texto;
    EXPECT_EQ(n[2], c.c) << c.texto;
  }
}

TEST(Versao, formasRecusadasDeixamOsNumeros) {
  const char* casos[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      " 1.2.3",
      "1.2.3 ",
      "+1.2.3",
      "-1.2.3",
      "1.-2.3",
      "v1.2.3",
      "1..3",
      ".1.2",
      "1.2.",
      "1.2.3.",
      "1,2,3",
      "1.2.3\n",
      "1.2.3x",
      "a.b.c",
      "1.2.0x3",
      "2147483648.0.0",  // does not fit a signed 32-bit integer
      "0.0.2147483648",
      "99999999999999999999.0.0",
      "1.18446744073709551617.0",
  };
  for (const char* texto : casos) {
    // The marks 7, 8, 9 must survive a refusal. "0.0.2147483648" fails at its last number, so
    // nothing may be stored before all three are known to fit. 18446744073709551617 is 2^64 + 1,
    // which would pass as 1 if the arithmetic wrapped.
    int n[3] = {7, 8, 9};
    EXPECT_FALSE(versaoValida(texto, n)) << texto;
    EXPECT_EQ(n[0], 7) << texto;
    EXPECT_EQ(n[1], 8) << texto;
    EXPECT_EQ(n[2], 9) << texto;
  }
  int n[3];
  EXPECT_FALSE(versaoValida(std::string("1.2.3\0", 6), n));  // a NUL byte is not a digit
}

TEST(Versao, ordemPeloMaiorPrimeiro) {
  struct Caso {
    int a[3];
    int b[3];
    int esperado;
  } casos[] = {
      {{2, 0, 0}, {2, 0, 0}, 0},
      {{2, 0, 0}, {10, 0, 0}, -1},
      {{1, 9, 99}, {2, 0, 0}, -1},
      {{1, 2, 4}, {1, 2, 3}, 1},
      {{1, 3, 0}, {1, 2, 9}, 1},
      {{0, 0, 1}, {0, 0, 0}, 1},
      {{2147483647, 0, 0}, {0, 2147483647, 2147483647}, 1},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(compararVersoes(c.a, c.b), c.esperado);
    // Swapping the sides must flip the sign, and the results are exactly -1, 0 or 1, not just
    // negative or positive.
    EXPECT_EQ(compararVersoes(c.b, c.a), -c.esperado);
  }
}
