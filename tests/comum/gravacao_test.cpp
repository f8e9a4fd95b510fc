/*
 * Checks that a file is replaced as a whole or not at all, both through gravarArquivo and through
 * the ArquivoNovo object. With the object, content goes in by escrever, the mode may be set by
 * mudarModo, and the name changes hands only at concluir. The tests work in a folder made afresh
 * by the fixture, and compare content, permission bits and the list of names. That list is what
 * exposes a temporary file left behind.
 */
#include "comum/gravacao.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "apoio/pasta_de_teste.h"

namespace fs = std::filesystem;

namespace {

// Bare names in a set, so two listings compare equal whatever order the directory gives.
std::set<std::string> nomes(const fs::path& pasta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(pasta)) n.insert(e.path().filename());
  return n;
}

// The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
// 022 a new file gets 0666 & ~022 = 0644.
mode_t modoDeArquivoNovo() {
  mode_t mascara = umask(0);
  umask(mascara);
  return 0666 & ~mascara;
}

class Gravacao : public testing::Test {
 protected:
  fs::path pasta;
  void SetUp() override { pasta = pastaDeTeste("gravacao"); }
  void TearDown() override { fs::remove_all(pasta); }
};

}  // namespace

// What stood at the name before, and what the name holds after.
TEST_F(Gravacao, substituiPorInteiro) {
  // antes prepares what stands at the destination and modo is the permission expected afterwards.
  // A modo of 0 marks the case that must be refused.
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> antes;
    std::string conteudo;
    mode_t modo;
  } casos[] = {
      {"nada", [](const fs::path&) {}, "novo\n", modoDeArquivoNovo()},
      {"arquivo mais longo", [](const fs::path& a) { escreverComModo(a, "0123456789abcdef", 0644); },
       "curto", 0644},
      {"arquivo com seu modo", [](const fs::path& a) { escreverComModo(a, "antigo", 0600); }, "novo",
       0600},
      {"executável", [](const fs::path& a) { escreverComModo(a, "antigo", 0751); }, "novo", 0751},
      {"setuid (só as permissões ficam)",
       [](const fs::path& a) { escreverComModo(a, "antigo", 04755); }, "novo", 0755},
      {"vazio no lugar de um arquivo", [](const fs::path& a) { escreverComModo(a, "antigo", 0640); }, "",
       0640},
      {"bytes quaisquer", [](const fs::path& a) { escreverComModo(a, "antigo", 0644); },
       std::string("\0\xff\r\n\0", 5), 0644},
      {"link para um arquivo",
       [](const fs::path& a) {
         // The link's target has mode 0600 while the expected mode is that of a new file: the link
         // itself is replaced, and neither the content nor the mode of its target counts.
         escreverComModo(a.parent_path() / "alvo", "do alvo", 0600);
         fs::create_symlink("alvo", a);
       },
       "novo", modoDeArquivoNovo()},
      {"link para nada", [](const fs::path& a) { fs::create_symlink("nao-existe", a); }, "novo",
       modoDeArquivoNovo()},
      {"pasta vazia", [](const fs::path& a) { fs::create_directory(a); }, "novo", 0},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A numbered folder per case keeps one case's files out of the next one's listing.
    fs::path caso = pasta / std::to_string(n++);
    fs::create_directories(caso);
    fs::path destino = caso / "arquivo";
    c.antes(destino);
    std::set<std::string> antes = nomes(caso);
    // In the "nada" case the name did not exist before, so it is added to the expected list; for
    // the others the insertion changes nothing.
    antes.insert("arquivo");

    std::error_code erro = gravarArquivo(destino, c.conteudo);
    if (c.modo == 0) {
      // Never a file in a folder's place: the folder stays.
      EXPECT_TRUE(erro);
      EXPECT_TRUE(S_ISDIR(estadoDe(destino).st_mode));
    } else {
      ASSERT_FALSE(erro) << erro.message();
      struct stat depois = estadoDe(destino);
      EXPECT_TRUE(S_ISREG(depois.st_mode));
      // The mask 07777 takes in the setuid, setgid and sticky bits, so a file that was 04755 must
      // come out as exactly 0755.
      EXPECT_EQ(depois.st_mode & 07777, c.modo);
      EXPECT_TRUE(lerTudo(destino) == c.conteudo);
    }
    // A link's target is never written through; nothing is left beside.
    if (fs::exists(caso / "alvo")) {
      EXPECT_EQ(lerTudo(caso / "alvo"), "do alvo");
    }
    EXPECT_EQ(nomes(caso), antes);
  }
}

// The old file is never written into: a second link to it (or a reader
// that has it open) still sees the old bytes whole.
TEST_F(Gravacao, oAntigoFicaInteiroParaQuemOTem) {
  escreverComModo(pasta / "arquivo", "antigo e comprido");
  // Both names share one inode, so writing in place would change outro-nome as well. The stream is
  // opened before the replacement and read after it, to check the same for an open reader.
  fs::create_hard_link(pasta / "arquivo", pasta / "outro-nome");
  std::ifstream aberto(pasta / "arquivo", std::ios::binary);
  ASSERT_FALSE(gravarArquivo(pasta / "arquivo", "novo"));
  EXPECT_EQ(lerTudo(pasta / "arquivo"), "novo");
  EXPECT_EQ(lerTudo(pasta / "outro-nome"), "antigo e comprido");
  std::stringstream s;
  s << aberto.rdbuf();
  EXPECT_EQ(s.str(), "antigo e comprido");
}

TEST_F(Gravacao, semConcluirNadaMuda) {
  escreverComModo(pasta / "arquivo", "antigo", 0640);
  {
    // The inner block makes the object die without concluir, which must discard the new content
    // and the mode 0600 together.
    ArquivoNovo novo(pasta / "arquivo");
    novo.escrever("novo e mais comprido");
    novo.mudarModo(0600);
    // Until it is concluded nobody sees it at the name.
    EXPECT_EQ(lerTudo(pasta / "arquivo"), "antigo");
  }
  EXPECT_EQ(lerTudo(pasta / "arquivo"), "antigo");
  EXPECT_EQ(estadoDe(pasta / "arquivo").st_mode & 07777, 0640u);
  EXPECT_EQ(nomes(pasta), std::set<std::string>{"arquivo"});
}

TEST_F(Gravacao, emPartesEComModo) {
  escreverComModo(pasta / "arquivo", "antigo", 0644);
  ArquivoNovo novo(pasta / "arquivo");
  novo.escrever("um, ");
  novo.escrever(std::string(200000, 'x'));
  // The count is in bytes: "ê" takes two in UTF-8, so 4 bytes are "trê", and the "s!" is left out.
  novo.escrever("três!", 4);  // a count, not the end of the text
  // A mode asked for explicitly wins over the 0644 of the file being replaced.
  novo.mudarModo(0600);
  ASSERT_FALSE(novo.concluir());
  EXPECT_TRUE(lerTudo(pasta / "arquivo") == "um, " + std::string(200000, 'x') + "trê");
  EXPECT_EQ(estadoDe(pasta / "arquivo").st_mode & 07777, 0600u);
  EXPECT_EQ(nomes(pasta), std::set<std::string>{"arquivo"});
}

// Each failure comes back as an error, and nothing is left behind.
TEST_F(Gravacao, erros) {
  escreverComModo(pasta / "arquivo", "um arquivo");
  // The folder at the destination has a file inside, so the test can also check that its content
  // survives the refusal.
  fs::create_directories(pasta / "cheia" / "arquivo");
  escreverComModo(pasta / "cheia" / "arquivo" / "dentro", "dentro");
  struct Caso {
    const char* nome;
    fs::path destino;
    std::errc erro;
  } casos[] = {
      {"pasta que não existe", pasta / "nao-existe" / "arquivo",
       std::errc::no_such_file_or_directory},
      {"arquivo no lugar da pasta", pasta / "arquivo" / "dentro", std::errc::not_a_directory},
      {"pasta cheia no lugar do arquivo", pasta / "cheia" / "arquivo", std::errc::is_a_directory},
  };
  // Both listings are taken before the loop and compared after it, so leftovers from any of the
  // attempts would show.
  std::set<std::string> antes = nomes(pasta), antesNaCheia = nomes(pasta / "cheia");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::error_code erro = gravarArquivo(c.destino, "novo");
    EXPECT_EQ(erro, c.erro) << erro.message();

    // The same through the object, concluded or not.
    {
      ArquivoNovo novo(c.destino);
      novo.escrever("novo");
      novo.mudarModo(0600);
      // Neither the constructor nor the calls in between report the failure here; it comes out of
      // concluir with the same code gravarArquivo gives.
      EXPECT_EQ(novo.concluir(), c.erro);
    }
    { ArquivoNovo(c.destino).escrever("novo"); }
  }
  EXPECT_EQ(nomes(pasta), antes);
  EXPECT_EQ(nomes(pasta / "cheia"), antesNaCheia);
  EXPECT_EQ(lerTudo(pasta / "arquivo"), "um arquivo");
  EXPECT_EQ(nomes(pasta / "cheia" / "arquivo"), std::set<std::string>{"dentro"});
}
