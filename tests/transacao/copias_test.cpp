/*
 * Tests the two copies made before an update: the data folders, kept under a dated name, and the
 * program, kept under a fixed name for going back. The fixture names both destinations; dados()
 * and programa() run one copy through capturando(), and the tests then check the printed text, the
 * log and the disk, with conferirIguais comparing whole trees. The later tests build a
 * CopiaAntecipada, which copies the data ahead into a work folder, and hand it to copiarDados.
 * They check that the result is the same as without it, also when the data changed or the early
 * copy failed.
 */
#include "transacao/copias.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "transacao/preparo.h"
#include "transacao/rascunho.h"

// Change times move in ticks of the kernel's clock: data written just
// before a copy begins could share its tick and pass for changed.
static void esperarUmTique() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

class Copiando : public Rascunho {
 protected:
  // Where this run keeps its copies.
  struct Copias {
    fs::path dosDados, doPrograma;
  } copias;
  std::string saida, erros;

  void SetUp() override {
    Rascunho::SetUp();
    // The name of the data copy holds the time to the second, so it is made once and kept: the
    // code and the checks must use the same path.
    copias = {nomearCopiaDosDados(Instalacao(raiz), std::time(nullptr)),
              Instalacao(raiz).programaAnterior()};
  }
  int dados(const Produto& p) {
    return capturando([&] { return copiarDados(face, raiz, p, copias.dosDados); });
  }
  int programa(bool nova) {
    return capturando([&] { return copiarPrograma(face, raiz, *vinora, nova, copias.doPrograma); });
  }
  // Runs one step with both output streams captured. saida and erros are replaced by each run, so
  // they tell about the last one alone. A status of -1 means go on, with or without something
  // copied, and 1 means failure.
  template <class F>
  int capturando(F passo) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = passo();
    saida = testing::internal::GetCapturedStdout();
    erros = testing::internal::GetCapturedStderr();
    return status;
  }
};

// The same tree: names, kinds, link targets, contents and permission bits.
static void conferirIguais(const fs::path& a, const fs::path& b) {
  // Links are settled first because is_directory and status follow them: a link to a folder would
  // otherwise pass for the folder.
  ASSERT_EQ(fs::is_symlink(a), fs::is_symlink(b)) << b;
  if (fs::is_symlink(a)) {
    EXPECT_EQ(fs::read_symlink(a), fs::read_symlink(b)) << b;
    return;
  }
  ASSERT_EQ(fs::is_directory(a), fs::is_directory(b)) << b;
  EXPECT_EQ(fs::status(a).permissions(), fs::status(b).permissions()) << b;
  if (!fs::is_directory(a)) {
    EXPECT_EQ(ler(a), ler(b)) << b;
    return;
  }
  // Sets, since a directory is listed in no fixed order; comparing them also finds entries that
  // exist in b alone, which the loop over nomesA would miss.
  std::set<std::string> nomesA, nomesB;
  for (auto& e : fs::directory_iterator(a)) nomesA.insert(e.path().filename());
  for (auto& e : fs::directory_iterator(b)) nomesB.insert(e.path().filename());
  EXPECT_EQ(nomesA, nomesB) << b;
  for (const std::string& n : nomesA) conferirIguais(a / n, b / n);
}

TEST_F(Copiando, nomesDasCopias) {
  // The name is made in local time, so the zone is fixed for the call; in another one the hour
  // expected below would differ. tzset makes the C library read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  Instalacao i(fs::path("/x/raiz"));
  fs::path dosDados = nomearCopiaDosDados(i, 1704164645);  // 2024-01-02 03:04:05 UTC
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(dosDados, fs::path("/x/raiz/copias/antes-da-atualizacao-20240102-030405"));
  EXPECT_EQ(i.programaAnterior(), fs::path("/x/raiz/copias/programa-anterior"));
}

TEST_F(Copiando, dadosCopiadosConferidosComLinksComoLinks) {
  escrever(raiz / "db/base.fdb", std::string(3000, 'x'));
  escrever(raiz / "db/sub/fundo.txt", "fundo");
  fs::permissions(raiz / "db/base.fdb", fs::perms(0600), fs::perm_options::replace);
  fs::create_symlink("sub/fundo.txt", raiz / "db/link-para-arquivo");
  escrever(raiz / "DB-Backup/semana.zip", "zip");  // matched in any letter case
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");

  EXPECT_EQ(dados(*vinora), -1) << erros;
  conferirIguais(raiz / "db", copias.dosDados / "db");
  conferirIguais(raiz / "DB-Backup", copias.dosDados / "DB-Backup");
  EXPECT_FALSE(fs::exists(copias.dosDados / "vinoraclin.sh"));
  EXPECT_EQ(saida,
            "Guardando uma cópia dos dados (db e db-backup)...\n"
            "Cópia de segurança dos dados: " +
                copias.dosDados.string() + "\n");
  // The link counts as one more file on both sides, in catalogue order.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "cópia de db: 3 arquivos, 0.0 MB -> " + copias.dosDados.string(),
                       "cópia de DB-Backup: 1 arquivos, 0.0 MB -> " + copias.dosDados.string()}));
}

TEST_F(Copiando, pastasDeDadosEmDuasGrafiasSaoCopiadasCadaUmaComSeuNome) {
  escrever(raiz / "db/a", "a");
  escrever(raiz / "DB/b", "bb");
  EXPECT_EQ(dados(*vinora), -1) << erros;
  EXPECT_EQ(ler(copias.dosDados / "db/a"), "a");
  EXPECT_EQ(ler(copias.dosDados / "DB/b"), "bb");
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(Copiando, pastaDeDadosQueEhLinkGuardaOsDadosParaOndeAponta) {
  escrever(pasta / "dados-de-verdade/base.fdb", "base");
  fs::create_symlink("sub/base.fdb", pasta / "dados-de-verdade/ultimo");
  escrever(pasta / "dados-de-verdade/sub/base.fdb", "sub");
  fs::create_symlink(pasta / "dados-de-verdade", raiz / "db");
  EXPECT_EQ(dados(*vinora), -1) << erros;
  // A copied link would lead back to the live data, so what is kept has to be a real folder.
  EXPECT_FALSE(fs::is_symlink(copias.dosDados / "db"));
  EXPECT_EQ(ler(copias.dosDados / "db/base.fdb"), "base");
  EXPECT_EQ(fs::read_symlink(copias.dosDados / "db/ultimo"), "sub/base.fdb");
  fs::path alvo = fs::canonical(pasta / "dados-de-verdade");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "db é um link para " + alvo.string() + ": a cópia guarda os dados de lá",
                       "cópia de db: 3 arquivos, 0.0 MB -> " + copias.dosDados.string()}));
}

TEST_F(Copiando, nadaParaCopiar) {
  // An "db" that is a plain file is not data; a product without data copies nothing.
  escrever(raiz / "db", "arquivo");
  EXPECT_EQ(dados(*vinora), -1);
  EXPECT_EQ(saida, "Guardando uma cópia dos dados (db e db-backup)...\n");
  // The copies folder is not made in advance: with nothing to copy, it must not appear.
  EXPECT_FALSE(fs::exists(raiz / "copias"));

  fs::remove(raiz / "db");
  escrever(raiz / "db/x", "x");
  EXPECT_EQ(dados(*impressor), -1);
  EXPECT_EQ(saida, "");
  EXPECT_FALSE(fs::exists(raiz / "copias"));
  EXPECT_TRUE(log().empty());

  EXPECT_EQ(dados(*vinora), -1);  // raiz that cannot be listed: nothing, no message
  raiz = pasta / "nao-existe";
  EXPECT_EQ(dados(*vinora), -1);
}

TEST_F(Copiando, copiaDeDadosQueFalhaOuNaoConfere) {
  escrever(raiz / "db/a", "a");
  escrever(copias.dosDados / "db/a", "já estava");  // destination exists
  EXPECT_EQ(dados(*vinora), 1);
  std::string esperado = "cópia de segurança dos dados: não consegui gravar " +
                         copias.dosDados.string() + ": ";
  EXPECT_NE(erros.find("\nERRO: " + esperado), std::string::npos) << erros;
  EXPECT_NE(erros.find("Nada foi alterado no sistema (os dados em db e db-backup nunca são "
                       "tocados).\n"),
            std::string::npos);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].rfind("ERRO: " + esperado, 0), 0u) << log()[0];

  EXPECT_FALSE(fs::exists(nomeParcial(copias.dosDados)));

  // A part left by a run that died is never taken into the copy.
  fs::remove_all(copias.dosDados);
  // The data copy is built under nomeParcial before it has its final name, so leftovers there have
  // to be cleared before copying starts or sobra would go along.
  escrever(nomeParcial(copias.dosDados) / "db/sobra", "123");
  EXPECT_EQ(dados(*vinora), -1) << erros;
  EXPECT_FALSE(fs::exists(copias.dosDados / "db/sobra"));
  EXPECT_FALSE(fs::exists(nomeParcial(copias.dosDados)));
}

TEST_F(Copiando, programaCopiaSoAsEntradasNaoProtegidas) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  fs::permissions(raiz / "vinoraclin.sh", fs::perms(0755), fs::perm_options::replace);
  // 2 MiB here, and the same 2 MiB again through the link atalho, make the 4.0 MB in the log.
  escrever(raiz / "lib/sub/a.so", std::string(2 * 1048576, 'a'));
  fs::create_symlink("lib/sub/a.so", raiz / "atalho");
  fs::create_symlink(pasta / "fora", raiz / "link-para-fora");
  escrever(raiz / "db/base", "dados");
  escrever(raiz / "Db-Backup/x", "dados");
  escrever(raiz / "INSTALADOR/versao.txt", "1.0.0\n");
  // Already in the destination: velharia must be gone afterwards, so the copy replaces the earlier
  // one and does not add to it.
  escrever(raiz / "copias/programa-anterior/velharia", "de uma atualização antiga");

  EXPECT_EQ(programa(false), -1) << erros;
  std::set<std::string> nomes;
  for (auto& e : fs::directory_iterator(copias.doPrograma)) nomes.insert(e.path().filename());
  EXPECT_EQ(nomes, (std::set<std::string>{"vinoraclin.sh", "lib", "atalho", "link-para-fora"}));
  for (const std::string& n : nomes) conferirIguais(raiz / n, copias.doPrograma / n);
  EXPECT_EQ(saida, "Guardando uma cópia do programa atual (para voltar, se algo falhar)...\n");
  // The size follows links: "atalho" counts its target once more.
  EXPECT_EQ(log(), (std::vector<std::string>{"programa anterior guardado em " +
                                             copias.doPrograma.string() + " (4.0 MB)"}));
}

TEST_F(Copiando, instalacaoNovaNaoCopiaOPrograma) {
  escrever(raiz / "coisa", "x");
  // With nova set, raiz is not copied and an earlier copy is not removed either.
  escrever(copias.doPrograma / "antigo", "fica");
  EXPECT_EQ(programa(true), -1);
  EXPECT_EQ(saida, "");
  EXPECT_EQ(ler(copias.doPrograma / "antigo"), "fica");
  EXPECT_TRUE(log().empty());
}

TEST_F(Copiando, falhasDaCopiaDoPrograma) {
  escrever(raiz / "vinoraclin.sh", "x");
  escrever(raiz / "copias", "um arquivo no lugar da pasta");
  EXPECT_EQ(programa(false), 1);
  EXPECT_NE(erros.find("\nERRO: cópia do programa atual: não consegui criar " +
                       copias.doPrograma.string() + ": "),
            std::string::npos)
      << erros;

  // A fifo cannot be kept (and must not hang the copy).
  fs::remove(raiz / "copias");
  ASSERT_EQ(mkfifo((raiz / "fila").c_str(), 0644), 0);
  EXPECT_EQ(programa(false), 1);
  // The message names the entry that stopped the copy, and what was copied before it is removed,
  // so that no partial copy can be taken for a whole one.
  EXPECT_NE(erros.find("\nERRO: cópia do programa atual: não consegui guardar " +
                       (raiz / "fila").string() + ": "),
            std::string::npos)
      << erros;
  EXPECT_NE(erros.find("; a cópia incompleta foi apagada\n"), std::string::npos) << erros;
  EXPECT_FALSE(fs::exists(copias.doPrograma));
}

TEST_F(Copiando, copiaDeDadosSemEspacoApagaOQueEscreveu) {
  fs::path disco = pasta / "disco";
  fs::create_directories(disco);
  // Mounting takes privileges that a test run may lack, hence the skip below. The limit is 1 MiB.
  std::string montar = "mount -t tmpfs -o size=1m tmpfs '" + disco.string() + "' 2>/dev/null";
  if (std::system(montar.c_str()) != 0) GTEST_SKIP() << "não dá para montar um tmpfs aqui";
  escrever(raiz / "db/pequeno", "p");
  // 3 << 20 is 3145728 bytes, three times the size of the disk, so the copy runs out of space
  // whatever the order of the files.
  escrever(raiz / "db/grande", std::string(3 << 20, 'g'));
  copias.dosDados = disco / "antes-da-atualizacao-20260101-000000";
  int status = dados(*vinora);
  std::system(("umount -l '" + disco.string() + "'").c_str());
  EXPECT_EQ(status, 1);
  EXPECT_NE(erros.find(": " + std::error_code(ENOSPC, std::generic_category()).message() +
                       "; a cópia incompleta foi apagada\n"),
            std::string::npos)
      << erros;
  EXPECT_FALSE(fs::exists(copias.dosDados));
}

// A file the package replaces is kept by a second link: installing the new
// one by a rename leaves the old one, whole, in the copy. The others are
// copied, so that nothing the installation keeps shares its bytes with the copy.
TEST_F(Copiando, programaGuardaPorLinkOQueOPacoteSubstitui) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\nvelho\n");
  escrever(raiz / "lib/a.so", "a velho");
  escrever(raiz / "lib/fica.so", "só na versão velha");
  fs::create_symlink("a.so", raiz / "lib/atalho");
  fs::path pacote = pasta / "novo";
  escrever(pacote / "vinoraclin.sh", "#!/bin/sh\nnovo\n");
  escrever(pacote / "lib/a.so", "a novo");
  fs::create_directories(pacote / "lib/atalho");  // not a file: nothing shared

  EXPECT_EQ(capturando([&] {
              return copiarPrograma(face, raiz, *vinora, false, copias.doPrograma, pacote);
            }),
            -1)
      << erros;
  // lstat looks at the entry itself without following a link. Two names with the same inode on one
  // file system are the same file.
  auto inode = [](const fs::path& a) {
    struct stat info;
    return lstat(a.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  EXPECT_EQ(inode(copias.doPrograma / "vinoraclin.sh"), inode(raiz / "vinoraclin.sh"));
  EXPECT_EQ(inode(copias.doPrograma / "lib/a.so"), inode(raiz / "lib/a.so"));
  // fica.so is not in the package, so the installation keeps it; a shared inode would let a later
  // write to it change the copy as well.
  EXPECT_NE(inode(copias.doPrograma / "lib/fica.so"), inode(raiz / "lib/fica.so"));
  EXPECT_TRUE(fs::is_symlink(copias.doPrograma / "lib/atalho"));
  conferirIguais(raiz / "lib", copias.doPrograma / "lib");

  // A rename gives the name to another file and leaves the old inode alone, which the copy still
  // holds by its own link. Writing into lib/a.so in place would have changed both.
  fs::rename(pacote / "lib/a.so", raiz / "lib/a.so");
  EXPECT_EQ(ler(copias.doPrograma / "lib/a.so"), "a velho");
  EXPECT_EQ(ler(raiz / "lib/a.so"), "a novo");
  // The size in the log is the program's, however it is kept.
  EXPECT_EQ(log().back(), "programa anterior guardado em " + copias.doPrograma.string() +
                              " (0.0 MB)");
}

// The data copy made ahead in the work folder, then taken at its turn: the
// same copy, the same lines on the screen and in the log, nothing left behind.
TEST_F(Copiando, copiaDosDadosFeitaAntesEhAMesmaDaSuaVez) {
  escrever(raiz / "db/base.fdb", std::string(3000, 'x'));
  fs::create_symlink("base.fdb", raiz / "db/ultimo");
  escrever(raiz / "DB-Backup/semana.zip", "zip");
  fs::path trabalho = raiz / "instalador/tmp-atualizacao";
  fs::create_directories(trabalho);
  esperarUmTique();
  {
    CopiaAntecipada antecipada(raiz, *vinora, trabalho, 1000);
    // Above 0 shows that a copy was made ahead; the tests where it fails or is not tried expect 0.
    EXPECT_GT(antecipada.ocupa(), 0);
    EXPECT_EQ(capturando([&] { return copiarDados(face, raiz, *vinora, copias.dosDados, &antecipada); }),
              -1)
        << erros;
  }
  conferirIguais(raiz / "db", copias.dosDados / "db");
  conferirIguais(raiz / "DB-Backup", copias.dosDados / "DB-Backup");
  // Looked at after antecipada is destroyed: the work folder must be empty by then, with nothing
  // of the early copy left in it.
  EXPECT_TRUE(fs::is_empty(trabalho));
  std::string saidaDeAntes = saida;
  std::vector<std::string> logDeAntes = log();

  // The copies and the log are cleared and the same data is copied in the plain way, to the same
  // destination name, so that both runs can be compared word for word.
  fs::remove_all(raiz / "copias");
  fs::remove(pasta / "instalador.log");
  EXPECT_EQ(dados(*vinora), -1);
  EXPECT_EQ(saida, saidaDeAntes);
  EXPECT_EQ(log(), logDeAntes);
  EXPECT_EQ(saida, "Guardando uma cópia dos dados (db e db-backup)...\n"
                   "Cópia de segurança dos dados: " + copias.dosDados.string() + "\n");
}

// Data changed after the copy made ahead began (the product still open, a
// service writing): the copy at its turn is made again, with the change.
TEST_F(Copiando, copiaDosDadosFeitaAntesNaoServeSeOsDadosMudaram) {
  escrever(raiz / "db/base.fdb", "antes");
  escrever(raiz / "db/sub/velho.txt", "v");
  fs::path trabalho = pasta / "trabalho";
  fs::create_directories(trabalho);
  using Mudanca = std::function<void()>;
  // A file rewritten, a file added in a subfolder, and a whole data folder that was not there. The
  // changes pile up from one round to the next, and DB appears in the third, which is why it is
  // looked for before being compared.
  for (const Mudanca& mudar : std::vector<Mudanca>{
           [&] { escrever(raiz / "db/base.fdb", "depois"); },
           [&] { escrever(raiz / "db/sub/novo.txt", "novo"); },
           [&] { escrever(raiz / "DB/outra.fdb", "outra pasta de dados"); },
       }) {
    esperarUmTique();
    {
      CopiaAntecipada antecipada(raiz, *vinora, trabalho, 0);
      EXPECT_GT(antecipada.ocupa(), 0);
      // Comes after the check that the copy ahead was made, so that the change is what makes it
      // useless.
      mudar();
      EXPECT_EQ(capturando([&] { return copiarDados(face, raiz, *vinora, copias.dosDados, &antecipada); }),
                -1)
          << erros;
    }
    conferirIguais(raiz / "db", copias.dosDados / "db");
    if (fs::exists(raiz / "DB")) conferirIguais(raiz / "DB", copias.dosDados / "DB");
    EXPECT_TRUE(fs::is_empty(trabalho));
    // The destination name is the same in each round, and an existing one would make the next copy
    // fail.
    fs::remove_all(raiz / "copias");
  }
}

// A copy that fails ahead is made again at its turn, which reports the
// failure as it always did; one that cannot be renamed into place too.
TEST_F(Copiando, copiaDosDadosQueFalhaAntesEhFeitaDeNovoNaSuaVez) {
  escrever(raiz / "db/a", "a");
  ASSERT_EQ(mkfifo((raiz / "db/fila").c_str(), 0644), 0);
  fs::path trabalho = pasta / "trabalho";
  fs::create_directories(trabalho);
  // Names the partial folder of the final destination and not the work folder, so this error comes
  // from the copy made at its turn.
  const std::string falhou = "\nERRO: cópia de segurança dos dados: não consegui copiar " +
                             (raiz / "db").string() + " para " +
                             nomeParcial(copias.dosDados).string() + ": ";
  {
    CopiaAntecipada antecipada(raiz, *vinora, trabalho, 0);
    EXPECT_EQ(antecipada.ocupa(), 0);
    EXPECT_EQ(capturando([&] { return copiarDados(face, raiz, *vinora, copias.dosDados, &antecipada); }),
              1);
    EXPECT_NE(erros.find(falhou), std::string::npos) << erros;
  }
  EXPECT_TRUE(fs::is_empty(trabalho));

  fs::remove(raiz / "db/fila");
  fs::remove_all(raiz / "copias");
  {
    CopiaAntecipada antecipada(raiz, *vinora, trabalho, 0);
    EXPECT_GT(antecipada.ocupa(), 0);
    // Put there after the copy ahead has succeeded: neither a rename nor a new copy can get below
    // copias, and the error is the same as before.
    escrever(raiz / "copias", "um arquivo no lugar da pasta");
    EXPECT_EQ(capturando([&] { return copiarDados(face, raiz, *vinora, copias.dosDados, &antecipada); }),
              1);
    EXPECT_NE(erros.find(falhou), std::string::npos) << erros;
  }
  EXPECT_TRUE(fs::is_empty(trabalho));
}

// Another volume than the installation's (the rename would fail): nothing ahead.
TEST_F(Copiando, copiaDosDadosNaoEhFeitaAntesEmOutroVolume) {
  escrever(raiz / "db/a", "a");
  fs::path outro = "/dev/shm";
  struct stat a, b;
  // rename works only within one file system, told apart by st_dev. Where both are the same the
  // case cannot be set up and the test is skipped.
  if (stat(outro.c_str(), &a) != 0 || stat(raiz.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "não há um volume diferente em /dev/shm";
  std::string modelo = (outro / "trabalho-XXXXXX").string();
  fs::path trabalho = mkdtemp(modelo.data());
  {
    CopiaAntecipada antecipada(raiz, *vinora, trabalho, 0);
    EXPECT_EQ(antecipada.ocupa(), 0);
    EXPECT_TRUE(fs::is_empty(trabalho));
    EXPECT_EQ(capturando([&] { return copiarDados(face, raiz, *vinora, copias.dosDados, &antecipada); }),
              -1);
  }
  EXPECT_EQ(ler(copias.dosDados / "db/a"), "a");
  // Outside the folders of the fixture, so the test removes it itself.
  fs::remove_all(trabalho);
}
