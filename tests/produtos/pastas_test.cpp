/*
 * Covers the path rules for installation folders and the launching of an installed product. Typed
 * folders are normalized as text, with an empty path standing for an unusable answer such as the
 * root of the disk. Names are then checked against the folders an installation must keep. The
 * launch tests put a small shell script in place of the product and wait for the file it writes,
 * since the program runs on its own after abrirProduto returns. HOME and the current directory are
 * changed for the whole process during some tests.
 */
#include "produtos/pastas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apoio/pasta_de_teste.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

TEST(Pastas, pastaPadrao) {
  std::string antes = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(pastaPadraoDe(*acharProduto("vinora-clin")), fs::path("/home/ana/VinoraClin"));
  EXPECT_EQ(pastaPadraoDe(*acharProduto("a-domia")), fs::path("/home/ana/a-domia"));
  EXPECT_EQ(pastaPadraoDe(*acharProduto("atarvo-impressor")),
            fs::path("/home/ana/AtarvoImpressor"));
  // Without HOME the prefix is empty, so the folder lands directly under "/".
  unsetenv("HOME");
  EXPECT_EQ(pastaPadraoDe(*acharProduto("a-fisco")), fs::path("/a-fisco"));
  setenv("HOME", antes.c_str(), 1);
}

// Whatever reduces to the root becomes the empty path: "/a/../.." climbs past "a" and ends at "/".
// Relative input stays relative, and trailing slashes go.
TEST(Pastas, normalizarPasta) {
  struct Caso {
    const char* digitada;
    const char* resultado;
  } casos[] = {
      {"/", ""},
      {"/.", ""},
      {"/tmp/..", ""},
      {"/a/../..", ""},
      {"", ""},
      {"//", ""},
      {"/a/b/", "/a/b"},
      {"/a/b//", "/a/b"},
      {"/a//b/./c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"a/../b", "b"},
      {"relativa/", "relativa"},
      {"Meus Sistemas/d'Avila", "Meus Sistemas/d'Avila"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(normalizarPasta(c.digitada), fs::path(c.resultado)) << c.digitada;
}

// "~" is expanded only as the first character and only when alone or followed by "/". "~ana/x" is
// therefore an ordinary relative folder, not another user's home, and a leading space also
// prevents expansion.
TEST(Pastas, tilEhACasa) {
  std::string antes = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/ana", 1);
  struct Caso {
    const char* digitada;
    const char* resultado;
  } casos[] = {
      {"~", "/home/ana"},
      {"~/", "/home/ana"},
      {"~/Programas/a-domia", "/home/ana/Programas/a-domia"},
      {"~//x/../y", "/home/ana/y"},
      {"~ana/x", "~ana/x"},
      {"~x", "~x"},
      {"a/~/b", "a/~/b"},
      {"/~", "/~"},
      {" ~/x", " ~/x"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(normalizarPasta(c.digitada), fs::path(c.resultado)) << c.digitada;
  // The check for the root must come after the expansion, or "~" would slip through as "/".
  setenv("HOME", "/", 1);
  EXPECT_EQ(normalizarPasta("~"), fs::path()) << "HOME na raiz: o disco inteiro";
  unsetenv("HOME");
  EXPECT_EQ(normalizarPasta("~/x"), fs::path("/x"));
  setenv("HOME", antes.c_str(), 1);
}

TEST(Pastas, normalizarNaoSegueLinks) {
  fs::path base = pastaDeTeste("normalizar");
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "link");
  // Appending "" adds a trailing slash. Resolving the link would give "real" here, so the name the
  // user typed is kept.
  EXPECT_EQ(normalizarPasta(base / "link" / ""), base / "link");
  EXPECT_EQ(normalizarPasta(base / "link" / ".."), base);  // lexical, not the link's parent
  fs::remove_all(base);
}

// The match ignores case but takes the whole name of one entry: "instalador/" and "lib/db" do not
// match. The installer and copies folders are protected for both products tried here, while "db"
// and "db-backup" depend on the product's data list.
TEST(Pastas, pastaProtegida) {
  {
    const Produto& c = *acharProduto("a-domia");
    for (const char* nome : {"instalador", "INSTALADOR", "Instalador", "copias", "COPIAS", "db",
                             "DB", "db-backup", "DB-BACKUP", "Db-Backup"})
      EXPECT_TRUE(pastaProtegida(nome, c)) << nome;
    for (const char* nome :
         {"instaladores", "copia", "dbx", "db-backup2", "adomia.sh", "", "instalador/", "lib/db"})
      EXPECT_FALSE(pastaProtegida(nome, c)) << nome;
  }
  {
    const Produto& c = *acharProduto("atarvo-impressor");  // no data folders
    EXPECT_FALSE(pastaProtegida("db", c));
    EXPECT_FALSE(pastaProtegida("db-backup", c));
    EXPECT_TRUE(pastaProtegida("Copias", c));
    EXPECT_TRUE(pastaProtegida("instalador", c));
  }
}

TEST(Pastas, programaDoProduto) {
  EXPECT_EQ(programaDoProduto("/opt/x y", *acharProduto("vinora-clin")), fs::path("/opt/x y/vinoraclin.sh"));
}

namespace {

// Polls every 20 ms until the file contains "fim" or the limit passes. The scripts print "fim"
// last, so once it shows up the folder line before it is already written.
bool esperarArquivo(const fs::path& arquivo, std::chrono::seconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (lerArquivo(arquivo).find("fim") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(Pastas, abrirProdutoComAspasEEspacosNaPasta) {
  const Produto& adomia = *acharProduto("a-domia");
  fs::path base = pastaDeTeste("abrir");
  // A shell would treat the quotes, $HOME and the backticks specially, so the folder must reach
  // the program without being reinterpreted on the way.
  fs::path raiz = base / "Meu \"a-domia\" d'água $HOME `x`";
  fs::create_directories(raiz);
  // Kept outside raiz so that the script's own text needs no escaping of those characters.
  fs::path marca = base / "marca";
  // The temporary stream closes at the end of the statement, so the script is complete before it
  // is started.
  std::ofstream(raiz / "adomia.sh")
      << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$PWD\" fim > \"" + marca.native() + "\"\n";
  fs::permissions(raiz / "adomia.sh", fs::perms::owner_all);
  testing::internal::CaptureStdout();
  FaceDoConsole face;
  abrirProduto(face, raiz, adomia);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Abrindo o a-domia ...\n");
  ASSERT_TRUE(esperarArquivo(marca, std::chrono::seconds(10)));
  EXPECT_EQ(lerArquivo(marca), raiz.native() + "\nfim\n");  // started inside its folder
  fs::remove_all(base);
}

TEST(Pastas, abrirProdutoDeUmaPastaRelativa) {
  const Produto& adomia = *acharProduto("a-domia");
  fs::path base = pastaDeTeste("abrir-relativa");
  fs::create_directories(base / "Sistemas" / "a-domia");
  fs::path marca = base / "marca";
  std::ofstream(base / "Sistemas" / "a-domia" / "adomia.sh")
      << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$PWD\" fim > \"" + marca.native() + "\"\n";
  fs::permissions(base / "Sistemas" / "a-domia" / "adomia.sh", fs::perms::owner_all);
  fs::path antes = fs::current_path();
  fs::current_path(base);
  testing::internal::CaptureStdout();
  FaceDoConsole face;
  // Were the launcher's path left relative after moving into its folder, it would be searched for
  // as "Sistemas/a-domia/Sistemas/a-domia/adomia.sh" and not found.
  abrirProduto(face, "Sistemas/a-domia", adomia);
  // The text is discarded, but the capture has to end: googletest allows one stdout capture at a
  // time.
  testing::internal::GetCapturedStdout();
  fs::current_path(antes);
  ASSERT_TRUE(esperarArquivo(marca, std::chrono::seconds(10)));
  EXPECT_EQ(lerArquivo(marca), (base / "Sistemas" / "a-domia").native() + "\nfim\n");
  fs::remove_all(base);
}

TEST(Pastas, abrirProdutoSemLancadorNaoFazNada) {
  const Produto& adomia = *acharProduto("a-domia");
  fs::path raiz = pastaDeTeste("sem-lancador");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FaceDoConsole face;
  // With no launcher in the folder the call is silent on both streams: not even the "Abrindo" line
  // appears, so the launcher is looked for before anything is announced.
  abrirProduto(face, raiz, adomia);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fs::remove_all(raiz);
}
