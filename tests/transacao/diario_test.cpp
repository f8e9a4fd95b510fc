#include "transacao/diario.h"

#include <gtest/gtest.h>

#include "produtos/instalacao.h"

#include <fstream>
#include <set>
#include <sstream>

#include "apoio/pasta_de_teste.h"

namespace fs = std::filesystem;

// The installation whose installer's folder is pasta.
static Instalacao instalacaoEm(const fs::path& pasta) {
  return Instalacao(pasta.parent_path(), pasta);
}

namespace {

const char NOME[] = "atualizacao-em-andamento.txt";

void escrever(const fs::path& arquivo, const std::string& conteudo) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << conteudo;
}

std::string ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::set<std::string> nomes(const fs::path& pasta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(pasta)) n.insert(e.path().filename());
  return n;
}

class Diarios : public testing::Test {
 protected:
  fs::path pasta;
  void SetUp() override { pasta = pastaDeTeste("diario"); }
  void TearDown() override { fs::remove_all(pasta); }
};

}  // namespace

TEST_F(Diarios, idaEVolta) {
  struct Caso {
    const char *anterior, *nova;
  } casos[] = {
      {"1.2.3", "1.3.0"},
      {"", "2.0.0"},  // no valid version was installed
      {"9.9.9", "10.0.0"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.anterior) + " -> " + c.nova);
    std::error_code erro;
    abrirDiario(instalacaoEm(pasta), Diario{c.anterior, c.nova}, erro);
    ASSERT_FALSE(erro) << erro.message();
    // Only the journal itself: no temporary name stays beside it.
    EXPECT_EQ(nomes(pasta), std::set<std::string>{NOME});
    std::optional<Diario> lido = lerDiario(instalacaoEm(pasta));
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(lido->anterior, c.anterior);
    EXPECT_EQ(lido->nova, c.nova);
  }
}

// A journal written over an older one is wholly the new one.
TEST_F(Diarios, outroDiarioSubstituiOAnterior) {
  std::error_code erro;
  abrirDiario(instalacaoEm(pasta), Diario{"10.20.30", "10.20.31"}, erro);
  abrirDiario(instalacaoEm(pasta), Diario{"", "1.0.0"}, erro);
  ASSERT_FALSE(erro) << erro.message();
  EXPECT_EQ(ler(pasta / NOME).find("10.20"), std::string::npos) << ler(pasta / NOME);
  std::optional<Diario> lido = lerDiario(instalacaoEm(pasta));
  ASSERT_TRUE(lido.has_value());
  EXPECT_EQ(lido->anterior, "");
  EXPECT_EQ(lido->nova, "1.0.0");
}

TEST_F(Diarios, semDiario) {
  EXPECT_FALSE(lerDiario(instalacaoEm(pasta)).has_value());
  EXPECT_FALSE(lerDiario(instalacaoEm(pasta / "nao-existe")).has_value());
  escrever(pasta / "arquivo", "x");
  EXPECT_FALSE(lerDiario(instalacaoEm(pasta / "arquivo")).has_value());
}

// Whatever it holds, a journal that is there says an update was under way;
// only the two names at the start of a line are read.
TEST_F(Diarios, linhasEstranhas) {
  struct Caso {
    const char* nome;
    std::string conteudo;
    const char *anterior, *nova;
  } casos[] = {
      {"vazio", "", "", ""},
      {"lixo em volta", "lixo\n\x01\x02\xff\nanterior=1.0.0\nqualquer=coisa\nnova=1.1.0\nfim",
       "1.0.0", "1.1.0"},
      {"nomes fora do começo", "xanterior=6.6.6\n nova=6.6.6\nanterior=1.0.0\nnova=1.1.0\n",
       "1.0.0", "1.1.0"},
      {"sem o fim da última linha", "anterior=1.0.0\nnova=1.1.0", "1.0.0", "1.1.0"},
      {"só uma", "nova=3.0.0\n", "", "3.0.0"},
      {"cortado no meio", "anterior=1.0.0\nno", "1.0.0", ""},
      {"binário", std::string("\0\0\0anterior=9\n", 14), "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    escrever(pasta / NOME, c.conteudo);
    std::optional<Diario> lido = lerDiario(instalacaoEm(pasta));
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(lido->anterior, c.anterior);
    EXPECT_EQ(lido->nova, c.nova);
  }
}

// Even a journal that cannot be read as a file is there.
TEST_F(Diarios, diarioQueNaoSeLe) {
  fs::create_symlink("nao-existe", pasta / NOME);
  EXPECT_TRUE(lerDiario(instalacaoEm(pasta)).has_value());
  fs::remove(pasta / NOME);
  fs::create_directory(pasta / NOME);
  EXPECT_TRUE(lerDiario(instalacaoEm(pasta)).has_value());
}

TEST_F(Diarios, fecharApaga) {
  std::error_code erro;
  abrirDiario(instalacaoEm(pasta), Diario{"1.0.0", "1.1.0"}, erro);
  ASSERT_FALSE(erro) << erro.message();
  escrever(pasta / "versao.txt", "1.1.0\n");
  fecharDiario(instalacaoEm(pasta), erro);
  EXPECT_FALSE(erro) << erro.message();
  EXPECT_FALSE(lerDiario(instalacaoEm(pasta)).has_value());
  EXPECT_EQ(nomes(pasta), std::set<std::string>{"versao.txt"});
  // Closing one that is not there is no error.
  fecharDiario(instalacaoEm(pasta), erro);
  EXPECT_FALSE(erro) << erro.message();
}

TEST_F(Diarios, falhas) {
  // The installer's folder is a file: nothing can be written there.
  escrever(pasta / "arquivo", "x");
  std::error_code erro;
  abrirDiario(instalacaoEm(pasta / "arquivo"), Diario{"1.0.0", "1.1.0"}, erro);
  EXPECT_TRUE(erro);
  EXPECT_EQ(ler(pasta / "arquivo"), "x");

  // Nor in a folder that is not there.
  erro.clear();
  abrirDiario(instalacaoEm(pasta / "nao-existe"), Diario{"1.0.0", "1.1.0"}, erro);
  EXPECT_TRUE(erro);
  EXPECT_FALSE(fs::exists(pasta / "nao-existe"));

  // A folder with something in it where the journal is cannot be taken away.
  fs::create_directories(pasta / "cheia" / NOME / "dentro");
  erro.clear();
  fecharDiario(instalacaoEm(pasta / "cheia"), erro);
  EXPECT_TRUE(erro);
  EXPECT_TRUE(lerDiario(instalacaoEm(pasta / "cheia")).has_value());
}
