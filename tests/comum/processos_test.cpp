/*
 * Checks that commands run through rodar receive their arguments byte for byte, and that their
 * status and output are handled as asked. The quoting done by aspas is compared directly with
 * expected text. The Eco fixture goes the whole way: it writes a small shell script, runs it with
 * difficult arguments and reads back from a file what arrived.
 */
#include "apoio/pasta_de_teste.h"
#include "comum/processos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comum/texto.h"

namespace fs = std::filesystem;

TEST(Comandos, aspas) {
  EXPECT_EQ(aspas(""), "''");
  EXPECT_EQ(aspas("a b"), "'a b'");
  // A single quote cannot appear inside single quotes, so it becomes four characters: close,
  // backslash, quote, reopen. Thus d'agua turns into 'd'\''agua'.
  EXPECT_EQ(aspas("d'agua"), "'d'\\''agua'");
  EXPECT_EQ(aspas("''"), "''\\'''\\'''");
  EXPECT_EQ(aspas("$HOME `x` \"y\"\n"), "'$HOME `x` \"y\"\n'");
}

namespace {

// A program that writes each of its arguments followed by a NUL byte.
class Eco : public testing::Test {
 protected:
  void SetUp() override {
    pasta = pastaDeTeste("comandos de 'teste'");
    // The quote and the space in the program's own name put the command word to the test too, not
    // just its arguments.
    programa = pasta / "eco's args";
    // The script takes its first argument as the output file and empties it before the loop, so a
    // call with no further arguments still leaves a file to read.
    std::ofstream(programa) << "#!/bin/sh\nsaida=$1; shift\n: > \"$saida\"\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$saida\"; done\n";
    fs::permissions(programa, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(pasta); }

  // What the program received, after the output file.
  std::vector<std::string> recebidos(const std::vector<std::string>& argumentos) {
    fs::path saida = pasta / "saida";
    // Without this, a run that failed to write could be judged by the previous run's output.
    fs::remove(saida);
    std::vector<std::string> linha = {programa.native(), saida.native()};
    linha.insert(linha.end(), argumentos.begin(), argumentos.end());
    EXPECT_EQ(rodar(linha, false), 0);
    std::string bruto = lerArquivo(saida);
    std::vector<std::string> r;
    size_t inicio = 0;
    // The NUL ends an argument rather than separating two, so an empty one is kept: the bytes "a",
    // NUL, NUL give "a" and "".
    for (size_t i = 0; i < bruto.size(); i++)
      if (bruto[i] == '\0') {
        r.push_back(bruto.substr(inicio, i - inicio));
        inicio = i + 1;
      }
    return r;
  }

  fs::path pasta;
  fs::path programa;
};

}  // namespace

TEST_F(Eco, argumentosDificeisChegamInteiros) {
  std::vector<std::string> args = {
      "",   "'", "''",       "\\'", "a b",    "$(touch x)", "`x`", "\n",    "-n", "*", "~",
      "\"", ";", "&& false", "|",   "${IFS}", "é ç",        "\t",  "'\\''", "\\", "!", "#x"};
  EXPECT_EQ(recebidos(args), args);
  // A shell that expanded $(touch x) would have created this file in the current folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(Eco, bytesAleatoriosChegamInteiros) {
  // The fixed seed makes a failing round repeat in the next run.
  std::mt19937 gerador(20261216);
  // Bytes start at 1 because an argument cannot contain NUL, which the script also uses as its end
  // mark.
  std::uniform_int_distribution<int> byte(1, 255), tamanho(0, 40), quantos(0, 8);
  for (int rodada = 0; rodada < 200; rodada++) {
    std::vector<std::string> args(quantos(gerador));
    for (std::string& a : args) {
      a.resize(tamanho(gerador));
      for (char& c : a) c = static_cast<char>(byte(gerador));
    }
    ASSERT_EQ(recebidos(args), args) << "rodada " << rodada;
  }
}

TEST(Comandos, statusESilencio) {
  EXPECT_EQ(rodar({"true"}, true), 0);
  // Failures are checked only as nonzero; the exact value, even for exit 3, is not promised here.
  EXPECT_NE(rodar({"false"}, true), 0);
  EXPECT_NE(rodar({"programa-que-nao-existe-em-lugar-algum"}, true), 0);
  EXPECT_NE(rodar({"sh", "-c", "exit 3"}, true), 0);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The second argument silences both streams of the command; the same command with false below
  // proves that there was something to silence.
  rodar({"sh", "-c", "echo fora; echo erro >&2"}, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rodar({"sh", "-c", "echo fora; echo erro >&2"}, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fora\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "erro\n");
}
