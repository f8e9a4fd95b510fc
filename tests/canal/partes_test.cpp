/*
 * Checks the reader of 206 answers against HTTP text built by hand. The helpers cut ranges from
 * one imaginary file and wrap them as a single part or as multipart/byteranges, so a case can name
 * the ranges asked for and the bytes expected with the same numbers. Each case is fed to a fresh
 * LeitorDasPartes in pieces of several sizes, and its callback collects what the reader lets
 * through. Content-Range parsing has its own table at the end.
 */
#include "canal/partes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The file the ranges are cut from: byte i is 'a' + i % 26.
std::string bytes(uint64_t inicio, uint64_t fim) {
  // The letter depends on the position alone, so data taken from the wrong place shows: bytes(0,
  // 3) is "abc" and bytes(10, 13) is "klm". A shift by a multiple of 26 would go unseen.
  std::string s;
  for (uint64_t i = inicio; i < fim; i++) s += static_cast<char>('a' + i % 26);
  return s;
}

// Intervals exclude their end while Content-Range includes it, hence the `fim - 1`: for 10 and 20
// the headers say length 10 and "bytes 10-19/1000". `fim` must be greater than `inicio`, as the
// subtractions are unsigned.
std::string parteUnica(uint64_t inicio, uint64_t fim) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(fim - inicio) +
         "\r\nContent-Range: bytes " + std::to_string(inicio) + "-" + std::to_string(fim - 1) +
         "/1000\r\n\r\n" + bytes(inicio, fim);
}

// As nginx writes it, with `separador` as given in the Content-Type.
std::string variasPartes(const std::vector<Intervalo>& partes,
                         const std::string& separador = "00000000000000000001",
                         const std::string& fim = "\r\n") {
  // No Content-Length here: the closing separator is what marks the end of the body, and in the
  // cases with two answers the next status line follows right after it.
  std::string s = "HTTP/2 206 \r\ncontent-type: multipart/byteranges; boundary=" + separador +
                  "\r\n\r\n";
  // The quotes belong to the header's syntax, not to the separator: given "a b" in quotes, the
  // lines in the body carry --a b without them. `separador` must not be empty, since front() needs
  // a character.
  std::string nu = separador.front() == '"' ? separador.substr(1, separador.size() - 2) : separador;
  // The line break before each "--" belongs to the separator, not to the data before it; a reader
  // that passed it on would add two bytes to every part.
  for (const Intervalo& i : partes)
    s += "\r\n--" + nu + "\r\nContent-Type: application/gzip\r\nContent-Range: bytes " +
         std::to_string(i.inicio) + "-" + std::to_string(i.fim - 1) + "/1000\r\n\r\n" +
         bytes(i.inicio, i.fim);
  // The two extra dashes close the body. `fim` is whatever trails them, so that cases can end with
  // a full line break, a lone carriage return or nothing.
  return s + "\r\n--" + nu + "--" + fim;
}

// The body "abc" is there to be withheld: the cases that use this expect no data at all, whatever
// the status.
std::string resposta(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 3\r\n\r\nabc";
}

// One message covers the answers that don't fit the request, such as merged, swapped or missing
// parts, a compressed body or malformed headers.
const std::string NAO = NAO_MANDOU;

struct Caso {
  const char* nome;
  // One inner list for each request, holding the ranges asked for in it; the answers are expected
  // in the same order.
  std::vector<std::vector<Intervalo>> pedidos;
  std::string resposta;
  std::string dados;     // what must reach `dados`
  // False with no problem means the answer was cut short: nothing wrong was seen, so only
  // completo() tells it from a finished one.
  bool completo;
  std::string problema;  // the start of it; empty: none
};

// Failing cases also fix how much gets through first. With a part missing or in excess, the good
// first part is delivered before the refusal; a wrong range, or a Content-Length of 5 for a range
// of 10 bytes, is refused before any data. "resposta cortada" stops at byte 60, inside the
// Content-Range line, so it yields neither data nor a problem.
std::vector<Caso> casos() {
  return {
      {"uma parte", {{{10, 20}}}, parteUnica(10, 20), bytes(10, 20), true, ""},
      {"duas respostas seguidas", {{{0, 5}}, {{900, 1000}}},
       parteUnica(0, 5) + parteUnica(900, 1000), bytes(0, 5) + bytes(900, 1000), true, ""},
      {"várias partes", {{{0, 3}, {10, 40}, {500, 501}}},
       variasPartes({{0, 3}, {10, 40}, {500, 501}}), bytes(0, 3) + bytes(10, 40) + bytes(500, 501),
       true, ""},
      {"separador entre aspas", {{{0, 3}, {10, 40}}}, variasPartes({{0, 3}, {10, 40}}, "\"a b\""),
       bytes(0, 3) + bytes(10, 40), true, ""},
      {"fecho sem fim de linha", {{{0, 3}, {10, 40}}}, variasPartes({{0, 3}, {10, 40}}, "s", ""),
       bytes(0, 3) + bytes(10, 40), true, ""},
      {"fecho só com retorno de carro", {{{0, 3}, {10, 40}}},
       variasPartes({{0, 3}, {10, 40}}, "s", "\r"), bytes(0, 3) + bytes(10, 40), true, ""},
      {"duas respostas de várias partes", {{{0, 3}, {10, 40}}, {{50, 60}, {70, 80}}},
       variasPartes({{0, 3}, {10, 40}}) + variasPartes({{50, 60}, {70, 80}}, "x"),
       bytes(0, 3) + bytes(10, 40) + bytes(50, 60) + bytes(70, 80), true, ""},
      {"uma resposta provisória antes", {{{10, 20}}},
       "HTTP/1.1 100 Continue\r\n\r\n" + parteUnica(10, 20), bytes(10, 20), true, ""},
      {"várias partes para um intervalo", {{{10, 20}}}, variasPartes({{10, 20}}), bytes(10, 20),
       true, ""},
      {"o arquivo inteiro", {{{0, 3}, {10, 40}}}, resposta(200), "", false, NAO},
      {"intervalo recusado", {{{10, 20}}}, resposta(416), "", false,
       "o site recusou o pedido de uma parte do pacote (erro HTTP 416)."},
      {"redirecionamento", {{{10, 20}}}, resposta(302), "", false,
       "o site respondeu ao pedido de uma parte do pacote com o código HTTP 302."},
      {"uma parte para dois intervalos", {{{0, 3}, {10, 40}}}, parteUnica(0, 3), "", false, NAO},
      {"partes juntadas", {{{0, 3}, {10, 40}}}, parteUnica(0, 40), "", false, NAO},
      {"outra parte", {{{10, 20}}}, parteUnica(10, 21), "", false, NAO},
      {"partes invertidas", {{{0, 3}, {10, 40}}}, variasPartes({{10, 40}, {0, 3}}), "", false,
       NAO},
      {"parte a menos", {{{0, 3}, {10, 40}}}, variasPartes({{0, 3}}), bytes(0, 3), false, NAO},
      {"parte a mais", {{{0, 3}}, {{10, 40}}}, variasPartes({{0, 3}, {10, 40}}), bytes(0, 3),
       false, NAO},
      {"resposta a mais", {{{10, 20}}}, parteUnica(10, 20) + parteUnica(10, 20), bytes(10, 20),
       false, "o site mandou mais do que o pedido."},
      {"resposta cortada", {{{10, 20}}}, parteUnica(10, 20).substr(0, 60), "", false, ""},
      {"parte cortada", {{{10, 20}}}, parteUnica(10, 20).substr(0, parteUnica(10, 20).size() - 3),
       bytes(10, 17), false, ""},
      {"sem linha de estado", {{{10, 20}}}, "abc\r\n\r\n", "", false, NAO},
      {"estado enorme", {{{10, 20}}}, "HTTP/1.1 99999999999 X\r\n\r\n", "", false, NAO},
      {"corpo mais curto que a parte", {{{0, 10}}, {{50, 60}}},
       "HTTP/1.1 206 P\r\nContent-Length: 5\r\nContent-Range: bytes 0-9/100\r\n\r\nabcde" +
           parteUnica(50, 60),
       "", false, NAO},
      {"corpo comprimido", {{{10, 20}}},
       "HTTP/1.1 206 P\r\nContent-Encoding: gzip\r\nContent-Range: bytes 10-19/100\r\n\r\n" +
           bytes(10, 20),
       "", false, NAO},
      {"codificação identidade", {{{10, 20}}},
       "HTTP/1.1 206 P\r\nContent-Encoding: identity\r\nContent-Range: bytes 10-19/100\r\n\r\n" +
           bytes(10, 20),
       bytes(10, 20), true, ""},
      {"cabeçalho sem dois pontos", {{{10, 20}}}, "HTTP/1.1 206 X\r\nabc\r\n\r\n", "", false, NAO},
      {"Content-Range malformado", {{{10, 20}}},
       "HTTP/1.1 206 X\r\nContent-Range: bytes 10-19\r\n\r\n" + bytes(10, 20), "", false, NAO},
      {"cabeçalhos sem fim", {{{10, 20}}}, "HTTP/1.1 206 X\r\n" + std::string(70000, 'x'), "",
       false, NAO},
  };
}

// The answer given whole, then one byte at a time: the same outcome.
TEST(LeitorDasPartes, TabelaDeCasos) {
  for (const Caso& c : casos()) {
    // Small steps split status lines, headers and separators between calls, so the reader has to
    // keep its state from one call to the next; 7 also makes pieces that straddle the border
    // between headers and data.
    for (size_t passo : {c.resposta.size(), size_t(1), size_t(7)}) {
      std::string recebido;
      LeitorDasPartes leitor(c.pedidos, [&recebido](const char* p, size_t n) {
        recebido.append(p, n);
        return true;
      });
      bool seguiu = true;
      // Feeding stops at the first false, as a real caller would; the min trims the last piece
      // when the size is not a multiple of the step.
      for (size_t i = 0; seguiu && i < c.resposta.size(); i += passo)
        seguiu = leitor.receber(c.resposta.data() + i, std::min(passo, c.resposta.size() - i));
      // Holds for refused answers too: when everything comes in one call, the good bytes ahead of
      // the fault must still be handed over before that call returns false.
      EXPECT_EQ(recebido, c.dados) << c.nome << ", de " << passo << " em " << passo;
      EXPECT_EQ(leitor.completo(), c.completo) << c.nome << ", de " << passo << " em " << passo;
      EXPECT_EQ(seguiu, c.problema.empty()) << c.nome;
      // Compares just the beginning, as long as the expected text. When that is empty the
      // comparison holds by itself, and the two checks above are what judge the case.
      EXPECT_EQ(leitor.problema.substr(0, c.problema.size()), c.problema) << c.nome;
    }
  }
}

// A false from the callback makes receber return false as well, but leaves `problema` empty: that
// is how a caller tells its own refusal from a fault in the site's answer.
TEST(LeitorDasPartes, QuemRecebeOsDadosPodeParar) {
  LeitorDasPartes leitor({{{10, 20}}}, [](const char*, size_t) { return false; });
  std::string r = parteUnica(10, 20);
  EXPECT_FALSE(leitor.receber(r.data(), r.size()));
  EXPECT_EQ(leitor.problema, "");
}

// The accepted rows turn an inclusive end into an exclusive one: "5-7" becomes 5 and 8. A last
// byte of 9 fits a total of 10, while 10 does not; with "*" there is no total to compare. The huge
// end is refused even though it would fit in 64 bits.
TEST(LerContentRange, TabelaDeCasos) {
  struct {
    const char* valor;
    bool aceito;
    uint64_t inicio, fim;
  } casos[] = {
      {"bytes 0-9/10", true, 0, 10},     {"bytes 5-5/*", true, 5, 6},
      {"Bytes 5-7/100", true, 5, 8},     {" bytes 1-2/3 ", true, 1, 3},
      {"bytes 9-0/10", false, 0, 0},     {"bytes 0-10/10", false, 0, 0},
      {"bytes -9/10", false, 0, 0},      {"bytes 0-9", false, 0, 0},
      {"bytes */10", false, 0, 0},       {"bits 0-9/10", false, 0, 0},
      {"bytes 0-+9/10", false, 0, 0},    {"bytes 0-9999999999999999/*", false, 0, 0},
  };
  for (const auto& c : casos) {
    Intervalo i;
    EXPECT_EQ(lerContentRange(c.valor, i), c.aceito) << c.valor;
    // After a refusal the interval is not looked at, so these cases promise nothing about what it
    // holds then.
    if (c.aceito) {
      EXPECT_EQ(i.inicio, c.inicio) << c.valor;
      EXPECT_EQ(i.fim, c.fim) << c.valor;
    }
  }
}

}  // namespace
