#include <gtest/gtest.h>

#include <string>

#include "comum/texto.h"

// Text from the release site reaches the terminal only as text.
TEST(SemControles, tabela) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"", ""},
      {"Mais rápido.\nMenos erros.", "Mais rápido.\nMenos erros."},
      {"a\tb", "a b"},
      {"limpa\x1b[2Jtela", "limpa[2Jtela"},
      {"\x1b]0;titulo\x07", "]0;titulo"},
      {"\x1b]52;c;ZXZpbA==\x1b\\", "]52;c;ZXZpbA==\\"},
      {"linha\r\n", "linha\n"},
      {std::string("nulo\0fim", 8), "nulofim"},
      {"\x01\x1f\x7f", ""},
      {"c1:\xC2\x9B" "2J \xC2\x80\xC2\x9F", "c1:2J "},
      {"\xC2\xA0 nbsp", "\xC2\xA0 nbsp"},  // U+00A0 is text, the first after C1
      {"日本 \xF0\x9F\x98\x80", "日本 \xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"a\x80z", "a" + fffd + "z"},
      {"\xC0\xAF", fffd + fffd},             // overlong "/"
      {"\xE0\x80\xAF", fffd + fffd + fffd},  // overlong, three bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xE6\x97", fffd},                                // cut short at the end
      {"\xE6\x97z", fffd + "z"},                         // cut short in the middle
      {"\xF0\x9F\x98", fffd},
  };
  for (const Caso& c : casos) EXPECT_EQ(semControles(c.entrada), c.esperado) << c.entrada;
}
