#include "canal/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Lido {
  J valor;
  bool erro;
  size_t pos;
};

Lido ler(const std::string& texto) {
  Parser p(texto);
  J v = p.valor(0);
  return {std::move(v), p.erro, p.pos};
}

std::string aninhadas(int n, const std::string& miolo) {
  return std::string(n, '[') + miolo + std::string(n, ']');
}

}  // namespace

// Whether the reader accepts each text; accepted ones are judged below.
TEST(Json, aceitaERecusa) {
  struct Caso {
    const char* texto;
    bool aceito;
  } casos[] = {
      {"{}", true},
      {" \t\r\n{ \n } \n", true},
      {"[]", true},
      {"[ ]", true},
      {"{\"a\":1,}", false},         // comma before the brace
      {"[1,]", false},               // comma before the bracket
      {"{a:1}", false},              // unquoted key
      {"{\"a\" 1}", false},          // missing colon
      {"{\"a\":1 \"b\":2}", false},  // no comma between members
      {"[1 2]", false},
      {"\"sem fim", false},
      {"{\"a\":\"sem fim}", false},
      {"", false},
      {"   ", false},
      {"{", false},
      {"[", false},
      {"{\"a\"", false},
      {"{\"a\":", false},
      {"{\"a\":1", false},
      {"[1", false},
      {"]", false},
      {",", false},
      {"\f{}", false},  // form feed is not white space
      {"{\v}", false},  // nor is vertical tab
      {"[1,\f2]", false},
      {"[1\f]", false},
      {"{\"a\":1\f}", false},
      {"{}lixo depois", true},  // bytes after the top value are not examined
      {"[truex]", false},       // the letters after a literal are judged by the container
      {"{\"a\":nulo}", false},
      {"{\"a\":[1,{\"b\":[true,false,null]}]}", true},
      {"x", false},
      {"\x01", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(!ler(c.texto).erro, c.aceito) << c.texto;
}

TEST(Json, profundidadeMaximaEVinte) {
  EXPECT_FALSE(ler(aninhadas(20, "1")).erro);
  EXPECT_TRUE(ler(aninhadas(21, "1")).erro);
  EXPECT_TRUE(ler(aninhadas(100000, "1")).erro);  // bounded recursion, no stack overflow
  std::string objetos;
  for (int i = 0; i < 20; i++) objetos += "{\"a\":";
  EXPECT_FALSE(ler(objetos + "1" + std::string(20, '}')).erro);
  EXPECT_TRUE(ler(objetos + "{\"a\":1" + std::string(21, '}')).erro);
}

TEST(Json, chaveRepetidaFicaComOUltimoValor) {
  Lido l = ler("{\"v\":\"1.0.0\",\"x\":0,\"v\":\"2.0.0\"}");
  ASSERT_FALSE(l.erro);
  EXPECT_EQ(l.valor.membros.size(), 2u);
  EXPECT_EQ(l.valor["v"].str(), "2.0.0");
}

TEST(Json, tiposEValores) {
  Lido l = ler(R"({"s":"t","n":-2.5,"v":true,"f":false,"z":null,"a":[1,"b"],"o":{"k":"w"}})");
  ASSERT_FALSE(l.erro);
  const J& d = l.valor;
  EXPECT_EQ(d.tipo, J::Tipo::objeto);
  EXPECT_EQ(d["s"].tipo, J::Tipo::texto);
  EXPECT_EQ(d["n"].tipo, J::Tipo::numero);
  EXPECT_EQ(d["n"].numero, -2.5);
  EXPECT_EQ(d["v"].tipo, J::Tipo::booleano);
  EXPECT_EQ(d["v"].numero, 1.0);
  EXPECT_EQ(d["f"].tipo, J::Tipo::booleano);
  EXPECT_EQ(d["f"].numero, 0.0);
  EXPECT_EQ(d["z"].tipo, J::Tipo::nulo);
  ASSERT_EQ(d["a"].itens.size(), 2u);
  EXPECT_EQ(d["a"].itens[1].str(), "b");
  EXPECT_EQ(d["o"]["k"].str(), "w");
}

TEST(Json, buscaSemMembroDaVazio) {
  Lido l = ler(R"({"s":"t","n":3,"o":{}})");
  ASSERT_FALSE(l.erro);
  for (const J* j : {&l.valor["s"]["x"], &l.valor["n"]["x"], &l.valor["falta"],
                     &l.valor["falta"]["url"], &l.valor["o"]["x"]}) {
    EXPECT_EQ(j, &vazio());
    EXPECT_EQ(j->tipo, J::Tipo::nulo);
    EXPECT_EQ(j->str(), "");
    EXPECT_EQ(j->numero, 0.0);
  }
  EXPECT_EQ(l.valor["n"].str(), "");  // a number is not text
}

TEST(Json, numerosSaoLenientes) {
  struct Caso {
    const char* texto;
    double valor;
    size_t pos;
  } casos[] = {
      {"1e3", 1000, 3}, {"+5", 5, 2},    {"1.2.3", 1.2, 5}, {"1-2", 1, 3},    {"-", 0, 1},
      {"  7 ", 7, 3},   {"0.5E1", 5, 5}, {"e", 0, 1},       {"12abc", 12, 2},
  };
  for (const Caso& c : casos) {
    Lido l = ler(c.texto);
    EXPECT_FALSE(l.erro) << c.texto;
    EXPECT_EQ(l.valor.tipo, J::Tipo::numero) << c.texto;
    EXPECT_EQ(l.valor.numero, c.valor) << c.texto;
    EXPECT_EQ(l.pos, c.pos) << c.texto;  // the whole run is consumed
  }
}

TEST(Json, literaisNaoOlhamOByteSeguinte) {
  Lido l = ler("truex");
  EXPECT_FALSE(l.erro);
  EXPECT_EQ(l.valor.tipo, J::Tipo::booleano);
  EXPECT_EQ(l.pos, 4u);
  EXPECT_EQ(ler("nul").erro, true);
  EXPECT_EQ(ler("fals").erro, true);
}

TEST(Json, escapesDeTexto) {
  struct Caso {
    std::string json;
    std::string texto;
  } casos[] = {
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xED\xA0\xBD\xED\xB8\x80"},  // surrogates are not paired
      {R"("\u0041")", "A"},
      {R"("\u07FF")", "\xDF\xBF"},
      {R"("\u0800")", "\xE0\xA0\x80"},
      {R"("\u00zz")", std::string(1, '\0')},  // strtoul reads "00", stops at z
      {R"("\u4zzz")", "\x04"},
      {R"("\uzzzz")", std::string(1, '\0')},
      {R"("\u 0e9")", "\xC3\xA9"},      // strtoul skips leading white space
      {R"("\u+0e9")", "\xC3\xA9"},      // and takes a sign
      {R"("\u0x41")", "A"},             // and a 0x prefix
      {R"("\u-001")", "\xEF\xBF\xBF"},  // a negative read wraps to the last code unit
      {R"("\u12")", "u12"},             // fewer than four bytes: the letter itself
      {R"("\q")", "q"},
      {R"("\b\f")", "bf"},  // not backspace and form feed
      {R"("\"\\\/")", "\"\\/"},
      {R"("\n\t\r")", "\n\t\r"},
      {"\"a\x01\nb\xC3\xA7\"", "a\x01\nb\xC3\xA7"},  // raw bytes stay
  };
  for (const Caso& c : casos) {
    Lido l = ler(c.json);
    EXPECT_FALSE(l.erro) << c.json;
    EXPECT_EQ(l.valor.str(), c.texto) << c.json;
    EXPECT_EQ(l.pos, c.json.size()) << c.json;
  }
}

TEST(Json, barraNoFimDoTextoFicaEFaltaFechar) {
  Parser p(std::string("\"ab\\"));
  EXPECT_EQ(p.texto(), "ab\\");
  EXPECT_TRUE(p.erro);
  Parser q(std::string("\"\\u00e"));  // too short for \u, then unterminated
  EXPECT_EQ(q.texto(), "u00e");
  EXPECT_TRUE(q.erro);
  Parser r(std::string("\"\\u123\""));  // the closing quote is read as the fourth digit
  EXPECT_EQ(r.texto(), "\xC4\xA3");
  EXPECT_TRUE(r.erro);
}

TEST(Json, erroNaoSeApaga) {
  Parser p(std::string("[1,] {}"));
  p.valor(0);
  ASSERT_TRUE(p.erro);
  p.pos = 5;
  p.valor(0);
  EXPECT_TRUE(p.erro);
}

TEST(Json, documentoGrandeLinear) {
  // Large but valid texts of each shape: the reader must finish them.
  std::string muitos = "[";
  for (int i = 0; i < 40000; i++) muitos += "1,";
  muitos += "1]";
  EXPECT_FALSE(ler(muitos).erro);
  EXPECT_FALSE(ler("\"" + std::string(200000, 'a') + "\"").erro);
  EXPECT_FALSE(ler(std::string(200000, '1')).erro);
  std::string chaves = "{";
  for (int i = 0; i < 20000; i++) chaves += "\"k" + std::to_string(i) + "\":1,";
  chaves += "\"fim\":2}";
  Lido l = ler(chaves);
  EXPECT_FALSE(l.erro);
  EXPECT_EQ(l.valor.membros.size(), 20001u);
}

// What the installer writes for programs: valid JSON from any bytes.
TEST(Json, textoJsonEscapaControlesETrocaBytesQueNaoSaoUtf8) {
  struct Caso {
    std::string texto;
    std::string json;
  } casos[] = {
      {"", "\"\""},
      {"não é \"só\" \\ isso", "\"não é \\\"só\\\" \\\\ isso\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string("\x01\x1b[31m\x7f", 7), "\"\\u0001\\u001b[31m\\u007f\""},
      {"\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u0085\\u009f\xC2\xA0\""},  // C1 escaped, NBSP kept
      {"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"fim\xE2\x82", "\"fim\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(textoJson(c.texto), c.json) << c.texto;
    Lido lido = ler(c.json);
    EXPECT_FALSE(lido.erro) << c.json;
    EXPECT_EQ(lido.pos, c.json.size()) << c.json;
  }
}

TEST(Json, textoJsonVoltaIgualPeloLeitor) {
  for (std::string texto : {"sem nada", "ção\n\"aspas\"\t\\", "\x01\x02\x7f\xC2\x80 ok"}) {
    Lido lido = ler(textoJson(texto));
    EXPECT_EQ(lido.valor.str(), texto);
  }
}
