/*
 * Tests installing a package folder over the program folder, going back to a saved copy of the
 * program, and the messages for a failed installation. The fixture tests build small trees under
 * pacote, raiz and copia, run one step, then compare the disk, the counts and the captured text
 * with the expected ones. aplicar() and voltar() put what was printed in saida, replacing the text
 * of the call before, so it has to be read before the next call. The message table works on
 * strings alone, and the last test draws on a pseudo-terminal instead of using aplicar().
 */
#include "transacao/aplicacao.h"

#include <sys/stat.h>

#include "tela/terminal.h"
#include "transacao/rascunho.h"

class Aplicando : public Rascunho {
 protected:
  fs::path pacote;
  fs::path copia;
  std::string saida, erros;

  void SetUp() override {
    Rascunho::SetUp();
    pacote = pasta / "novo";
    // Lies inside raiz, the folder being restored, so going back must leave copias alone or it
    // would delete its own source. It is not created here: the tests that go back write into it.
    copia = raiz / "copias/programa-anterior";
    fs::create_directories(pacote);
  }
  Aplicacao aplicar() {
    testing::internal::CaptureStdout();
    Aplicacao a = aplicarPacote(face, pacote, raiz, *vinora, "2.0.0");
    saida = testing::internal::GetCapturedStdout();
    return a;
  }
  int voltar() {
    testing::internal::CaptureStdout();
    int n = voltarVersaoAnterior(face, copia, raiz, *vinora);
    saida = testing::internal::GetCapturedStdout();
    return n;
  }
};

TEST_F(Aplicando, instalaTudoPorCimaEGuardaOQueOPacoteNaoTem) {
  escrever(pacote / "vinoraclin.sh", "novo script");
  fs::permissions(pacote / "vinoraclin.sh", fs::perms(0755), fs::perm_options::replace);
  escrever(pacote / "lib/sub/a.so", "novo a");
  fs::create_directories(pacote / "vazia");
  escrever(raiz / "vinoraclin.sh", "velho script");
  escrever(raiz / "lib/so-da-versao-velha.so", "fica");

  Aplicacao a = aplicar();
  EXPECT_EQ(a.falhas, 0);
  EXPECT_EQ(a.primeiraFalha, "");
  EXPECT_EQ(a.instalados, 5);  // vinoraclin.sh, lib, lib/sub, lib/sub/a.so, vazia
  EXPECT_EQ(ler(raiz / "vinoraclin.sh"), "novo script");
  EXPECT_EQ(fs::status(raiz / "vinoraclin.sh").permissions(), fs::perms(0755));
  EXPECT_EQ(ler(raiz / "lib/sub/a.so"), "novo a");
  EXPECT_TRUE(fs::is_directory(raiz / "vazia"));
  EXPECT_EQ(ler(raiz / "lib/so-da-versao-velha.so"), "fica");
  EXPECT_EQ(saida, "Instalando o Vinora Clin 2.0.0...\n");  // once, nothing per file
}

TEST_F(Aplicando, nomesProtegidosNoTopoSaoPulados) {
  // Two of the names are in another letter case than the protected db-backup and instalador, so an
  // exact comparison would let them in.
  for (const char* nome : {"db", "DB-backup", "copias", "Instalador"})
    escrever(pacote / nome / "de-dentro", "do pacote");
  escrever(pacote / "lib/db/ok", "protegido só no topo");
  escrever(raiz / "db/base.fdb", "dados do usuário");
  escrever(raiz / "instalador/versao.txt", "1.0.0\n");

  Aplicacao a = aplicar();
  EXPECT_EQ(a.falhas, 0);
  EXPECT_EQ(a.instalados, 3);  // lib, lib/db, lib/db/ok
  EXPECT_EQ(ler(raiz / "lib/db/ok"), "protegido só no topo");
  EXPECT_EQ(ler(raiz / "db/base.fdb"), "dados do usuário");
  EXPECT_FALSE(fs::exists(raiz / "db/de-dentro"));
  EXPECT_FALSE(fs::exists(raiz / "DB-backup"));
  EXPECT_FALSE(fs::exists(raiz / "copias"));
  EXPECT_FALSE(fs::exists(raiz / "instalador/de-dentro"));
  EXPECT_FALSE(fs::exists(raiz / "Instalador"));
}

TEST_F(Aplicando, linksSaoRecriadosEArquivoSomenteLeituraEhTrocado) {
  // The target does not exist yet, which is allowed: a symbolic link just stores the text of its
  // target. The installation must copy that text and not follow the link.
  fs::create_symlink("lib/real.so", pacote / "atalho.so");
  fs::create_symlink("/nao/existe", pacote / "quebrado");
  fs::create_directories(pacote / "lib");
  escrever(pacote / "lib/real.so", "real");
  fs::create_symlink("lib", pacote / "link-para-pasta");
  escrever(pacote / "config.ini", "nova");
  fs::permissions(pacote / "config.ini", fs::perms(0640), fs::perm_options::replace);

  escrever(raiz / "atalho.so", "um arquivo que vira link");
  // A link is already in the way, with another target; creating a symbolic link over an existing
  // name fails, so the old one has to give way first.
  fs::create_symlink("outro-alvo", raiz / "quebrado");
  escrever(raiz / "config.ini", "velha");
  // An ordinary user cannot open this file for writing, so putting the new content into it in
  // place would fail.
  fs::permissions(raiz / "config.ini", fs::perms(0444), fs::perm_options::replace);

  Aplicacao a = aplicar();
  EXPECT_EQ(a.falhas, 0) << a.primeiraFalha;
  EXPECT_EQ(fs::read_symlink(raiz / "atalho.so"), "lib/real.so");
  EXPECT_EQ(fs::read_symlink(raiz / "quebrado"), "/nao/existe");
  EXPECT_EQ(fs::read_symlink(raiz / "link-para-pasta"), "lib");
  EXPECT_EQ(ler(raiz / "config.ini"), "nova");
  // 0640 in the package gains read for others: 0640 | 0444 = 0644. The 0755 of the first test
  // already has those bits and stays as it is.
  EXPECT_EQ(fs::status(raiz / "config.ini").permissions(), fs::perms(0644));  // group and others read
}

TEST_F(Aplicando, falhasSaoContadasEAPrimeiraEhLembrada) {
  escrever(pacote / "a/um", "1");
  escrever(pacote / "b/dois", "2");
  escrever(pacote / "c", "3");
  // A folder that is not empty cannot give way to a file, so a/um and, below, b/dois fail, while
  // their parents a and b still count as installed.
  escrever(raiz / "a/um/ocupado", "pasta cheia onde o pacote tem um arquivo");
  escrever(raiz / "b/dois/ocupado", "outra");

  Aplicacao a = aplicar();
  EXPECT_EQ(a.falhas, 2);
  EXPECT_EQ(a.instalados, 3);  // a, b, c
  // The walk's order decides which is first; both carry the same error text.
  fs::path primeira =
      a.primeiraFalha.rfind((raiz / "a/um").string(), 0) == 0 ? raiz / "a/um" : raiz / "b/dois";
  EXPECT_EQ(a.primeiraFalha, primeira.string() + ": " +
                                 std::make_error_code(std::errc::directory_not_empty).message());
  EXPECT_EQ(ler(raiz / "c"), "3");
}

TEST_F(Aplicando, pacoteQueNaoPodeSerLidoContaUmaFalha) {
  // With the folder gone there is nothing to walk: the failure counts once and names the package
  // folder itself.
  fs::remove_all(pacote);
  Aplicacao a = aplicar();
  EXPECT_EQ(a.falhas, 1);
  EXPECT_EQ(a.instalados, 0);
  EXPECT_EQ(a.primeiraFalha,
            pacote.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(Aplicando, voltarDeixaOProgramaExatamenteComoACopia) {
  escrever(copia / "vinoraclin.sh", "velho");
  fs::permissions(copia / "vinoraclin.sh", fs::perms(0750), fs::perm_options::replace);
  escrever(copia / "lib/a.so", "velho a");
  escrever(copia / "igual.txt", "não mudou");
  fs::permissions(copia / "lib", fs::perms(0700), fs::perm_options::replace);
  fs::create_symlink("lib/a.so", copia / "atalho");
  fs::create_symlink("lib", copia / "link-para-pasta");

  // From here on raiz looks like an installation that stopped halfway: files replaced, files
  // added, and entries of another kind than in the copy.
  escrever(raiz / "vinoraclin.sh", "novo pela metade");
  fs::permissions(raiz / "vinoraclin.sh", fs::perms(0444), fs::perm_options::replace);
  escrever(raiz / "igual.txt", "não mudou");
  escrever(raiz / "atalho", "arquivo onde havia link");
  fs::create_directories(raiz / "link-para-pasta");
  escrever(raiz / "link-para-pasta/de-dentro", "a pasta no lugar do link");
  escrever(raiz / "novo-do-pacote", "acrescentado");
  escrever(raiz / "pasta-nova/sub/x", "acrescentado");
  escrever(raiz / "lib/b.so", "acrescentado");
  escrever(raiz / "db/base.fdb", "dados");
  escrever(raiz / "copias/antes-da-atualizacao-20240101-000000/db/base.fdb", "dados");
  escrever(raiz / "instalador/versao.txt", "1.0.0\n");

  EXPECT_EQ(voltar(), 0);
  EXPECT_EQ(ler(raiz / "vinoraclin.sh"), "velho");
  EXPECT_EQ(fs::status(raiz / "vinoraclin.sh").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(raiz / "lib").permissions(), fs::perms(0700));
  EXPECT_EQ(ler(raiz / "lib/a.so"), "velho a");
  EXPECT_EQ(ler(raiz / "igual.txt"), "não mudou");
  EXPECT_EQ(fs::read_symlink(raiz / "atalho"), "lib/a.so");
  EXPECT_EQ(fs::read_symlink(raiz / "link-para-pasta"), "lib");
  // symlink_status looks at the name itself. Plain exists(path) follows links and would call a
  // dangling one absent.
  for (const char* acrescimo : {"novo-do-pacote", "pasta-nova", "lib/b.so"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(raiz / acrescimo))) << acrescimo;
  // Data, copies and the installer's folder are never touched.
  EXPECT_EQ(ler(raiz / "db/base.fdb"), "dados");
  EXPECT_EQ(ler(raiz / "copias/antes-da-atualizacao-20240101-000000/db/base.fdb"), "dados");
  EXPECT_EQ(ler(raiz / "instalador/versao.txt"), "1.0.0\n");
  EXPECT_EQ(saida, "Voltando a versão anterior do Vinora Clin...\n");
  EXPECT_EQ(log(), std::vector<std::string>{"versão anterior restaurada"});
}

TEST_F(Aplicando, voltarContaOQueNaoVoltou) {
  escrever(copia / "a", "velho");
  escrever(copia / "b", "velho");
  ASSERT_EQ(mkfifo((copia / "fila").c_str(), 0600), 0);  // cannot be put back
  // Unlike in an installation, a full folder in the way is cleared here, so a comes back and does
  // not count.
  escrever(raiz / "a/ocupado", "uma pasta cheia no lugar do arquivo");
  EXPECT_EQ(voltar(), 1);
  EXPECT_EQ(ler(raiz / "a"), "velho");
  EXPECT_EQ(ler(raiz / "b"), "velho");
  EXPECT_EQ(log(), std::vector<std::string>{"1 arquivo(s) não voltaram"});

  // No copy at all: nothing in raiz is judged by it, and it counts once.
  fs::remove_all(copia);
  // Were the missing copy taken for an empty one, a and b would look like additions and be
  // deleted.
  EXPECT_EQ(voltar(), 1);
  EXPECT_EQ(ler(raiz / "a"), "velho");
}

TEST(TextoDaFalha, cadaSituacaoComSuasFrases) {
  const Produto& v = *acharProduto("vinora-clin");
  // This product stands for those without data folders: its expected text has no sentence about db
  // and no path of a data copy.
  const Produto& i = *acharProduto("atarvo-impressor");
  fs::path dados = "/r/copias/antes-da-atualizacao-20240102-030405";
  fs::path programa = "/r/copias/programa-anterior";
  struct Caso {
    int falhas;
    // Three outcomes: 0 says the earlier version was restored, a positive number warns that so
    // many files did not come back and gives the folder of the copy, and nullopt leaves out both
    // paragraphs.
    std::optional<int> naoVoltaram;
    const Produto* p;
    const char* versao;
    std::string esperado;
  } casos[] = {
      {1, 0, &v, "1.0.0",
       "1 arquivo(s) não puderam ser copiados. O primeiro:\n  /r/x: Erro\n\n"
       "A versão anterior foi restaurada: o Vinora Clin continua como estava.\n"
       "Feche o Vinora Clin e rode este instalador de novo.\n"
       "Seus dados (db e db-backup) estão intactos (e há uma cópia em " +
           dados.string() + "); a versão registrada continua 1.0.0."},
      {2, 3, &v, "não registrada",
       "2 arquivo(s) não puderam ser copiados. O primeiro:\n  /r/x: Erro\n\n"
       "ATENÇÃO: 3 arquivo(s) não voltaram. A cópia do programa anterior está em:\n"
       "  /r/copias/programa-anterior\nFale com o suporte da Quorbit.\n"
       "Feche o Vinora Clin e rode este instalador de novo.\n"
       "Seus dados (db e db-backup) estão intactos (e há uma cópia em " +
           dados.string() + "); a versão registrada continua não registrada."},
      {1, std::nullopt, &v, "nenhuma",
       "1 arquivo(s) não puderam ser copiados. O primeiro:\n  /r/x: Erro\n\n"
       "Feche o Vinora Clin e rode este instalador de novo.\n"
       "Seus dados (db e db-backup) estão intactos (e há uma cópia em " +
           dados.string() + "); a versão registrada continua nenhuma."},
      {1, 0, &i, "3.1.4",
       "1 arquivo(s) não puderam ser copiados. O primeiro:\n  /r/x: Erro\n\n"
       "A versão anterior foi restaurada: o a-tarvo Impressor continua como estava.\n"
       "Feche o a-tarvo Impressor e rode este instalador de novo.\n"
       "a versão registrada continua 3.1.4."},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(textoDaFalha(c.falhas, "/r/x: Erro", c.naoVoltaram, *c.p, dados, programa, c.versao),
              c.esperado);
}

TEST_F(Aplicando, relatorioDaFalhaNoConsoleTerminaComDois) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Neither /r/d nor /r/p shows in the expected text: this product has no data sentence, and
  // nullopt leaves out the paragraph that names the program copy.
  int status = relatarFalhaDaInstalacao(face, 1, "/r/x: Erro", std::nullopt, *impressor, "/r/d",
                                        "/r/p", "nenhuma", false);
  EXPECT_EQ(face.sair(status), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // --sim: no wait for Enter
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nATENÇÃO: 1 arquivo(s) não puderam ser copiados. O primeiro:\n  /r/x: Erro\n\n"
            "Feche o a-tarvo Impressor e rode este instalador de novo.\n"
            "a versão registrada continua nenhuma.\n");
  EXPECT_EQ(status, 2);
}

// The full-screen bar moves every 40 entries, counting protected ones too.
TEST_F(Aplicando, andamentoNaTelaACada40Entradas) {
  for (int i = 0; i < 99; i++) escrever(pacote / ("f" + std::to_string(i)), "x");
  // Brings the total to 100 entries: it counts for the bar but is not installed, hence the 99
  // below.
  escrever(pacote / "db", "protegido, mas contado");
  std::string saida;
  {
    Captura tela(24, 80);
    // A switch shared by the whole process, so it is turned off again before the block ends for
    // the sake of later tests.
    Tela::detalhe::ligada() = true;
    FaceDaTela naTela;
    Aplicacao a = aplicarPacote(naTela, pacote, raiz, *vinora, "2.0.0");
    Tela::detalhe::ligada() = false;
    EXPECT_EQ(a.instalados, 99);
    saida = tela.saida();
  }
  size_t desenhos = 0;
  // The step of one at the end of the loop moves past the start of the hit just counted; without
  // it find would return the same place for ever.
  for (size_t i = 0; (i = saida.find("Instalando o Vinora Clin 2.0.0...", i)) != std::string::npos;
       i++)
    desenhos++;
  // 40 of 100 and 80 of 100 give the percentages checked below; 100 is not a multiple of 40, so no
  // fourth drawing comes.
  EXPECT_EQ(desenhos, 3u);  // at 0, 40 and 80 of 100
  EXPECT_NE(saida.find("40%"), std::string::npos);
  EXPECT_NE(saida.find("80%"), std::string::npos);
}
