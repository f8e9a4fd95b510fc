/*
 * Exercises what is remembered about installations on disk: the per-user record of product and
 * folder pairs, and the version and product markers kept in an installation's installer folder.
 * The fixture points XDG_CONFIG_HOME at a scratch folder, so the record is written and read there
 * and not in the user's own configuration. Tests write raw bytes to check the reader, and read raw
 * bytes back to check the writer. Environment and current directory belong to the whole process,
 * so each change is undone before the next test.
 */
#include "produtos/estado.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "apoio/pasta_de_teste.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

namespace {

// Sets (or unsets) an environment variable for one test and puts it back.
class Variavel {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // stop being valid once the variable changes. A null valor unsets the variable, which differs
  // from setting it to "".
  Variavel(const char* nome, const char* valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    if (valor)
      setenv(nome, valor, 1);
    else
      unsetenv(nome);
  }
  ~Variavel() {
    if (antes_)
      setenv(nome_, antes_->c_str(), 1);
    else
      unsetenv(nome_);
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; string literals do.
  const char* nome_;
  // Empty optional means the variable did not exist, so the destructor unsets it and does not
  // leave it set to "".
  std::optional<std::string> antes_;
};

// Each test gets a fresh scratch folder with its own configuration folder inside, which does not
// exist until something creates it.
class Estado : public testing::Test {
 protected:
  void SetUp() override {
    pasta = pastaDeTeste("estado");
    config.emplace("XDG_CONFIG_HOME", (pasta / "config").c_str());
  }
  void TearDown() override {
    // Puts XDG_CONFIG_HOME back first, so the variable does not name a deleted folder.
    config.reset();
    fs::remove_all(pasta);
  }
  void escreverRegistro(const std::string& conteudo) {
    fs::create_directories(pasta / "config" / "Quorbit");
    std::ofstream(pasta / "config" / "Quorbit" / "instalacoes.txt", std::ios::binary) << conteudo;
  }
  std::string registro() { return lerArquivo(pasta / "config" / "Quorbit" / "instalacoes.txt"); }

  fs::path pasta;
  // Optional because its value depends on pasta, which is known only once SetUp runs; it also lets
  // TearDown end it early.
  std::optional<Variavel> config;
  const Produto& adomia = *acharProduto("a-domia");
  const Produto& afisco = *acharProduto("a-fisco");
};

}  // namespace

TEST(Registro, localDoArquivo) {
  {
    Variavel x("XDG_CONFIG_HOME", "/cfg"), h("HOME", "/casa");
    EXPECT_EQ(arquivoInstalacoes(), fs::path("/cfg/Quorbit/instalacoes.txt"));
  }
  {
    // An empty XDG_CONFIG_HOME counts as unset and falls back to .config under HOME.
    Variavel x("XDG_CONFIG_HOME", ""), h("HOME", "/casa");
    EXPECT_EQ(arquivoInstalacoes(), fs::path("/casa/.config/Quorbit/instalacoes.txt"));
  }
  {
    Variavel x("XDG_CONFIG_HOME", nullptr), h("HOME", nullptr);
    EXPECT_EQ(arquivoInstalacoes(), fs::path("/.config/Quorbit/instalacoes.txt"));
  }
}

TEST_F(Estado, lerRegistro) {
  EXPECT_TRUE(lerInstalacoes().empty());  // no file yet
  // Ten lines go in and five come out. Those without a TAB, an id or a folder are dropped;
  // "sem-pasta-crlf" is among them because its CR is removed before the folder is found empty.
  escreverRegistro(
      "a-domia\t/x/um\r\n"
      "sem tab\n"
      "\t/sem/id\n"
      "sem-pasta\t\n"
      "sem-pasta-crlf\t\r\n"
      "a-domia\t/x\ty\n"
      " a-fisco \t /com espacos \n"
      "\n"
      "a-domia\t/x/um\n"
      "outro-qualquer\t/ultima sem fim");
  auto lista = lerInstalacoes();
  ASSERT_EQ(lista.size(), 5u);
  EXPECT_EQ(lista[0].id, "a-domia");
  EXPECT_EQ(lista[0].pasta, fs::path("/x/um"));  // the CR is gone
  EXPECT_EQ(lista[1].pasta, fs::path("/x\ty"));  // later TABs belong to the folder
  EXPECT_EQ(lista[2].id, " a-fisco ");           // nothing trimmed
  EXPECT_EQ(lista[2].pasta, fs::path(" /com espacos "));
  EXPECT_EQ(lista[3].pasta, fs::path("/x/um"));  // duplicates kept
  EXPECT_EQ(lista[4].id, "outro-qualquer");      // no catalogue check
  EXPECT_EQ(lista[4].pasta, fs::path("/ultima sem fim"));
}

// An entry is identified by product and resolved folder together, so four other spellings of the
// same folder add nothing, while a second product in that folder gets its own line.
TEST_F(Estado, registroUmaVezPorPastaCanonica) {
  fs::path real = pasta / "Meus Sistemas" / "a-domia";
  fs::create_directories(real);
  fs::create_directory_symlink(real, pasta / "atalho");
  registrarInstalacao(adomia, real);
  EXPECT_EQ(registro(), "a-domia\t" + real.native() + "\n");
  registrarInstalacao(adomia, pasta / "atalho");         // through a link
  registrarInstalacao(adomia, real.native() + "/");      // trailing "/"
  registrarInstalacao(adomia, real / ".." / "a-domia");  // a ".." component
  registrarInstalacao(adomia, pasta / "Meus Sistemas" / "." / "a-domia");
  EXPECT_EQ(registro(), "a-domia\t" + real.native() + "\n");
  registrarInstalacao(afisco, real);  // the same folder for another product
  EXPECT_EQ(registro(), "a-domia\t" + real.native() + "\na-fisco\t" + real.native() + "\n");
}

TEST_F(Estado, registroDeEntradaAntigaPorLink) {
  // An old line written through a link still matches the real folder.
  fs::path real = pasta / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, pasta / "link");
  // The link is stored unresolved, so the comparison must resolve the recorded folder as well as
  // the new one.
  escreverRegistro("a-domia\t" + (pasta / "link").native() + "\n");
  registrarInstalacao(adomia, real);
  EXPECT_EQ(lerInstalacoes().size(), 1u);
}

TEST_F(Estado, registroDePastaInexistenteECaminhoRelativo) {
  fs::path atual = fs::current_path();
  fs::current_path(pasta);
  // Neither folder exists, yet the entry comes out absolute and without "..": resolving must not
  // depend on the folder being there.
  registrarInstalacao(adomia, "nova/../Nova Pasta");
  // Leaves the scratch folder before TearDown deletes it.
  fs::current_path(atual);
  EXPECT_EQ(registro(), "a-domia\t" + (pasta / "Nova Pasta").native() + "\n");
}

TEST_F(Estado, registroQueNaoPodeSerEscritoEIgnorado) {
  fs::create_directories(pasta / "config" / "Quorbit" / "instalacoes.txt");  // a folder
  // The call returns nothing and must not throw: failing to record does not stop the caller.
  registrarInstalacao(adomia, pasta);
  EXPECT_TRUE(lerInstalacoes().empty());
}

TEST_F(Estado, versaoInstalada) {
  struct Caso {
    std::optional<std::string> conteudo;
    const char* versao;
    int a, b, c;
  } casos[] = {
      {"1.2.3\n", "1.2.3", 1, 2, 3},
      {"  01.2.30 \r\n", "01.2.30", 1, 2, 30},
      {"1.2", "", 0, 0, 0},
      {"1.2.3.4", "", 0, 0, 0},
      {"v1.2.3", "", 0, 0, 0},
      {"", "", 0, 0, 0},
      {"1.2.3\n4.5.6\n", "", 0, 0, 0},
      {std::nullopt, "", 0, 0, 0},
  };
  for (const Caso& c : casos) {
    fs::path inst = pasta / "instalador";
    fs::remove_all(inst);
    fs::create_directories(inst);
    // No value means no file at all, while "" makes an empty one; both read as no version.
    if (c.conteudo) std::ofstream(inst / "versao.txt", std::ios::binary) << *c.conteudo;
    // The nines show that a refused version is written as 0, 0, 0, unlike versaoValida, which
    // leaves the numbers alone. For "  01.2.30 " the text keeps its zero and the numbers are 1, 2,
    // 30.
    int n[3] = {9, 9, 9};
    EXPECT_EQ(lerVersaoInstalada(Instalacao(pasta, inst), n), c.versao);
    EXPECT_EQ(n[0], c.a);
    EXPECT_EQ(n[1], c.b);
    EXPECT_EQ(n[2], c.c);
  }
}

TEST_F(Estado, produtoMarcado) {
  // The second argument is the folder the markers are read from; with one argument it is
  // "instalador" under the first.
  Instalacao i(pasta.parent_path(), pasta);
  EXPECT_EQ(lerProdutoMarcado(i), "");
  std::ofstream(pasta / "produto.txt") << " a-credi\r\n";
  EXPECT_EQ(lerProdutoMarcado(i), "a-credi");
}

TEST_F(Estado, semRegistroPedeLancadorESemVersao) {
  EXPECT_FALSE(semRegistro("", pasta, adomia));
  // The link points nowhere, so a check that followed it would report no launcher.
  fs::create_symlink("nao-existe", pasta / "adomia.sh");  // any kind of entry counts
  EXPECT_TRUE(semRegistro("", pasta, adomia));
  EXPECT_FALSE(semRegistro("1.0.0", pasta, adomia));
  EXPECT_FALSE(semRegistro("", pasta, afisco));
}

TEST_F(Estado, marcadoresExatos) {
  fs::path inst = pasta / "nova" / "instalador";
  // Neither "nova" nor its installer folder exists yet; writing the markers creates both.
  EXPECT_TRUE(gravarMarcadores(Instalacao(pasta / "nova"), "2.0.0", adomia));
  EXPECT_EQ(lerArquivo(inst / "versao.txt"), "2.0.0\n");
  EXPECT_EQ(lerArquivo(inst / "produto.txt"), "a-domia\n");
  gravarMarcadores(Instalacao(pasta / "nova"), "10.1.0", afisco);  // replaced, not appended
  EXPECT_EQ(lerArquivo(inst / "versao.txt"), "10.1.0\n");
  EXPECT_EQ(lerArquivo(inst / "produto.txt"), "a-fisco\n");
}

TEST_F(Estado, versaoQueNaoPodeSerGravadaEDita) {
  fs::path inst = pasta / "instalador";
  fs::create_directories(inst / "versao.txt");  // a folder stands in the way
  EXPECT_FALSE(gravarMarcadores(Instalacao(pasta), "2.0.0", adomia));
  // The product marker is still written when the version fails, so a false result does not mean
  // that nothing changed.
  EXPECT_EQ(lerArquivo(inst / "produto.txt"), "a-domia\n");
}
