#include "transacao/trava.h"

#include <gtest/gtest.h>

#include "produtos/instalacao.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "apoio/pasta_de_teste.h"

namespace fs = std::filesystem;

// The installation whose installer's folder is pasta.
static Instalacao instalacaoEm(const fs::path& pasta) {
  return Instalacao(pasta.parent_path(), pasta);
}

namespace {

ino_t inode(const fs::path& arquivo) {
  struct stat info {};
  return lstat(arquivo.c_str(), &info) == 0 ? info.st_ino : 0;
}

// travar in a child process: another run of the installer, with its own
// open file description.
int travarEmOutroProcesso(const fs::path& pasta) {
  pid_t pid = fork();
  if (pid == 0) {
    TravaDaPasta outra;
    int resultado = outra.travar(instalacaoEm(pasta));
    _exit(resultado == 0 ? 0 : resultado == EWOULDBLOCK ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -1;
  int codigo = WEXITSTATUS(status);
  return codigo == 0 ? 0 : codigo == 1 ? EWOULDBLOCK : -1;
}

class Trava : public testing::Test {
 protected:
  fs::path base, pasta;
  void SetUp() override {
    base = pastaDeTeste("trava");
    pasta = base / "raiz" / "instalador";
  }
  void TearDown() override { fs::remove_all(base); }
};

}  // namespace

TEST_F(Trava, travaEOutroEsperaAteSoltar) {
  TravaDaPasta primeira;
  ASSERT_EQ(primeira.travar(instalacaoEm(pasta)), 0);  // the missing folders are made
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(pasta / "trava")));
  ino_t arquivo = inode(pasta / "trava");

  // Held again for the same folder: the same lock, the same file.
  EXPECT_EQ(primeira.travar(instalacaoEm(pasta)), 0);
  EXPECT_EQ(inode(pasta / "trava"), arquivo);

  // Another holder, in this process or another, waits.
  TravaDaPasta segunda;
  EXPECT_EQ(segunda.travar(instalacaoEm(pasta)), EWOULDBLOCK);
  EXPECT_EQ(travarEmOutroProcesso(pasta), EWOULDBLOCK);
  EXPECT_EQ(inode(pasta / "trava"), arquivo);

  primeira.soltar();
  EXPECT_FALSE(fs::exists(fs::symlink_status(pasta / "trava")));
  EXPECT_EQ(travarEmOutroProcesso(pasta), 0);
  EXPECT_EQ(segunda.travar(instalacaoEm(pasta)), 0);
  EXPECT_EQ(primeira.travar(instalacaoEm(pasta)), EWOULDBLOCK);
  segunda.soltar();
  segunda.soltar();  // twice is harmless
  EXPECT_EQ(primeira.travar(instalacaoEm(pasta)), 0);
}

TEST_F(Trava, oFimDoObjetoSolta) {
  {
    TravaDaPasta trava;
    ASSERT_EQ(trava.travar(instalacaoEm(pasta)), 0);
    EXPECT_EQ(travarEmOutroProcesso(pasta), EWOULDBLOCK);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(pasta / "trava")));
  EXPECT_EQ(travarEmOutroProcesso(pasta), 0);
}

// Taking another folder lets the first one go.
TEST_F(Trava, outraPastaSoltaAPrimeira) {
  fs::path outra = base / "outra" / "instalador";
  TravaDaPasta trava;
  ASSERT_EQ(trava.travar(instalacaoEm(pasta)), 0);
  ASSERT_EQ(trava.travar(instalacaoEm(outra)), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(pasta / "trava")));
  EXPECT_EQ(travarEmOutroProcesso(pasta), 0);
  EXPECT_EQ(travarEmOutroProcesso(outra), EWOULDBLOCK);
}

// A lock file left by a run that died (its lock went with it) is taken.
TEST_F(Trava, arquivoQueFicouDeOutraVez) {
  fs::create_directories(pasta);
  std::ofstream(pasta / "trava") << "123\n";
  TravaDaPasta trava;
  EXPECT_EQ(trava.travar(instalacaoEm(pasta)), 0);
  EXPECT_EQ(travarEmOutroProcesso(pasta), EWOULDBLOCK);
}

// What keeps the file from being made is the error; no lock is held then.
TEST_F(Trava, naoConsegueCriar) {
  fs::create_directories(base / "raiz");
  std::ofstream(base / "raiz" / "instalador") << "um arquivo no lugar da pasta";
  TravaDaPasta trava;
  EXPECT_EQ(trava.travar(instalacaoEm(pasta)), ENOTDIR);

  // A link where the lock file goes is never followed.
  fs::path outra = base / "outra";
  fs::create_directories(outra);
  fs::create_symlink(base / "alvo", outra / "trava");
  EXPECT_EQ(trava.travar(instalacaoEm(outra)), ELOOP);
  EXPECT_FALSE(fs::exists(base / "alvo"));
}

// The file was replaced under its holder (a user tidying up, a restored
// backup): a new run may then take the new file, and the first holder,
// as it lets go, must not remove the file it does not hold.
TEST_F(Trava, arquivoTrocadoPorBaixo) {
  TravaDaPasta primeira;
  ASSERT_EQ(primeira.travar(instalacaoEm(pasta)), 0);
  std::ofstream(pasta / "trava.outro") << "";
  fs::rename(pasta / "trava.outro", pasta / "trava");

  TravaDaPasta segunda;
  ASSERT_EQ(segunda.travar(instalacaoEm(pasta)), 0);
  ino_t daSegunda = inode(pasta / "trava");

  primeira.soltar();
  EXPECT_EQ(inode(pasta / "trava"), daSegunda);
  EXPECT_EQ(travarEmOutroProcesso(pasta), EWOULDBLOCK);
}

// Held again for the same folder after the file was replaced: the lock no
// longer keeps anyone off, so it is not reported as held.
TEST_F(Trava, travarDeNovoConfereOArquivo) {
  TravaDaPasta trava;
  ASSERT_EQ(trava.travar(instalacaoEm(pasta)), 0);
  fs::remove(pasta / "trava");
  ASSERT_EQ(trava.travar(instalacaoEm(pasta)), 0);
  EXPECT_TRUE(fs::exists(fs::symlink_status(pasta / "trava")));
  EXPECT_EQ(travarEmOutroProcesso(pasta), EWOULDBLOCK);
}
