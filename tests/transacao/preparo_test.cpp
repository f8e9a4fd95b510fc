#include "transacao/preparo.h"

#include <sys/statvfs.h>

#include <chrono>
#include <thread>

#include "transacao/copias.h"
#include "transacao/rascunho.h"

class Preparo : public Rascunho {
 protected:
  // A gzip-compressed tar made by the real tar from the folder `origem`.
  fs::path empacotar(const fs::path& origem) {
    fs::path arquivo = pasta / "pacote.tar.gz";
    std::string comando = "tar -czf '" + arquivo.string() + "' -C '" + origem.string() + "' .";
    EXPECT_EQ(std::system(comando.c_str()), 0);
    return arquivo;
  }
  int preparar(const fs::path& arquivo, bool geral, bool nova,
               CopiaAntecipada* antecipada = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = prepararPacote(face, arquivo, pasta / "novo", raiz, *vinora, geral, nova,
                                pastaDoPacote, antecipada);
    saida = testing::internal::GetCapturedStdout();
    erros = testing::internal::GetCapturedStderr();
    return status;
  }
  fs::path pastaDoPacote;
  std::string saida, erros;
};

TEST_F(Preparo, medirContaArquivosRegularesSeguindoLinks) {
  EXPECT_EQ(medir(pasta / "nada").arquivos, 0);
  EXPECT_EQ(medir(pasta / "nada").bytes, 0);
  escrever(raiz / "um", "12345");
  EXPECT_EQ(medir(raiz / "um").arquivos, 1);
  EXPECT_EQ(medir(raiz / "um").bytes, 5);

  escrever(raiz / "a/b/c/d", "1234567");
  fs::create_directories(raiz / "a/vazia");
  fs::create_symlink("b/c/d", raiz / "a/link-para-arquivo");
  fs::create_symlink("b", raiz / "a/link-para-pasta");  // not descended into
  fs::create_symlink("nao-existe", raiz / "a/quebrado");
  Medida m = medir(raiz / "a");
  EXPECT_EQ(m.arquivos, 2);
  EXPECT_EQ(m.bytes, 14);
  // A link to a folder as the starting point is followed.
  fs::create_symlink(raiz / "a", pasta / "atalho");
  EXPECT_EQ(medir(pasta / "atalho").arquivos, 2);
}

TEST_F(Preparo, mbUmaCasaDecimal) {
  const std::pair<int64_t, const char*> casos[] = {
      {0, "0.0 MB"},       {1572864, "1.5 MB"}, {1048575, "1.0 MB"},
      {3145731, "3.0 MB"}, {104857, "0.1 MB"},  {10737418240LL, "10240.0 MB"},
  };
  for (const auto& [bytes, texto] : casos) EXPECT_EQ(mb(bytes), texto) << bytes;
}

TEST_F(Preparo, pastaDoPacoteEhAUnicaPastaOuAPastaNova) {
  fs::path nova = pasta / "novo";
  fs::create_directories(nova);
  EXPECT_EQ(acharPastaDoPacote(nova), fs::path());  // empty package
  EXPECT_EQ(acharPastaDoPacote(pasta / "nao-existe"), fs::path());

  fs::create_directories(nova / "VinoraClin-2.0.0");
  EXPECT_EQ(acharPastaDoPacote(nova), nova / "VinoraClin-2.0.0");  // an empty one too

  escrever(nova / "leia-me.txt", "x");
  EXPECT_EQ(acharPastaDoPacote(nova), nova);  // two entries

  fs::remove_all(nova);
  escrever(nova / "so-um-arquivo", "x");
  EXPECT_EQ(acharPastaDoPacote(nova), nova);

  fs::remove_all(nova);
  fs::create_directories(pasta / "fora");
  fs::create_directories(nova);
  fs::create_symlink(pasta / "fora", nova / "link");
  EXPECT_EQ(acharPastaDoPacote(nova), nova);  // a link to a folder is not followed
}

TEST_F(Preparo, espacoNecessarioContaBlocosDoPacoteDosDadosEDoProgramaAtual) {
  struct statvfs volume;
  ASSERT_EQ(statvfs(raiz.c_str(), &volume), 0);
  const int64_t b = static_cast<int64_t>(volume.f_frsize);
  escrever(raiz / "db/base.fdb", std::string(b + 1, 'd'));
  escrever(raiz / "DB-Backup/velho.fdb", std::string(200, 'b'));  // any letter case
  escrever(raiz / "vinoraclin.sh", std::string(30, 's'));
  escrever(raiz / "lib/x.so", std::string(b, 'x'));
  escrever(raiz / "lib/vazio.so", "");
  escrever(raiz / "instalador/instalador", std::string(50000, 'i'));  // protected
  escrever(raiz / "copias/antigo", std::string(70000, 'c'));          // protected
  fs::path pacote = pasta / "novo";
  for (int i = 0; i < 10; i++) escrever(pacote / ("lib/p" + std::to_string(i)), "p");
  escrever(pacote / "db/nunca.fdb", std::string(50000, 'n'));  // never installed

  // The package lies on raiz's volume: it is moved in and takes no more room.
  const int64_t dados = 2 * b + b, programa = b + b;
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, false), dados + programa);
  // A new installation measures only the data.
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, true), dados);

  // A program file that the package replaces is kept by a second link: no room.
  escrever(pacote / "lib/x.so", "novo");
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, false), dados + b);
  escrever(pacote / "vinoraclin.sh", "novo");
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, false), dados);
  // Unless it has another link: then it is copied.
  fs::create_hard_link(raiz / "lib/x.so", pasta / "gemeo.so");
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, false), dados + b);
  fs::remove(pasta / "gemeo.so");
  // A folder where the file was replaces nothing.
  fs::remove(pacote / "vinoraclin.sh");
  fs::create_directories(pacote / "vinoraclin.sh");
  EXPECT_EQ(espacoNecessario(pacote, raiz, *vinora, false), dados + b);
}

TEST_F(Preparo, abreOPacoteDeUmaPastaNoTopo) {
  escrever(pasta / "origem/VinoraClin/vinoraclin.sh", "#!/bin/sh\n");
  escrever(pasta / "origem/VinoraClin/lib/a.so", "a");
  EXPECT_EQ(preparar(empacotar(pasta / "origem"), false, false), -1) << erros;
  EXPECT_EQ(pastaDoPacote, pasta / "novo/VinoraClin");
  EXPECT_EQ(ler(pastaDoPacote / "lib/a.so"), "a");
  EXPECT_EQ(saida, "Assinatura conferida.\nAbrindo o pacote...\n");
  EXPECT_EQ(erros, "");
}

TEST_F(Preparo, abreOPacoteDeVariasEntradas) {
  escrever(pasta / "origem/vinoraclin.sh", "#!/bin/sh\n");
  escrever(pasta / "origem/lib/a.so", "a");
  EXPECT_EQ(preparar(empacotar(pasta / "origem"), false, false), -1) << erros;
  EXPECT_EQ(pastaDoPacote, pasta / "novo");
}

TEST_F(Preparo, pacoteEstragadoOuVazio) {
  escrever(pasta / "estragado.tar.gz", "isto não é um tar.gz");
  EXPECT_EQ(preparar(pasta / "estragado.tar.gz", false, false), 1);
  EXPECT_NE(erros.find("\nERRO: não consegui abrir o pacote.\n"), std::string::npos) << erros;

  fs::remove_all(pasta / "novo");
  fs::create_directories(pasta / "vazio");
  std::string comando = "tar -czf '" + (pasta / "vazio.tar.gz").string() + "' -T /dev/null";
  ASSERT_EQ(std::system(comando.c_str()), 0);
  EXPECT_EQ(preparar(pasta / "vazio.tar.gz", false, false), 1);
  EXPECT_NE(erros.find("\nERRO: o pacote está vazio.\n"), std::string::npos) << erros;
  EXPECT_EQ(log(), (std::vector<std::string>{"ERRO: não consegui abrir o pacote.",
                                             "ERRO: o pacote está vazio."}));
}

// tar fails while the data copy was made beside it (it may have taken
// tar's room): the copy goes and tar runs once more alone, whose failure
// is the one reported; then there is nothing for the data copy's turn.
TEST_F(Preparo, pacoteQueNaoAbreComACopiaDosDadosFeitaAoLado) {
  escrever(raiz / "db/base.fdb", "dados");
  escrever(pasta / "estragado.tar.gz", "isto não é um tar.gz");
  CopiaAntecipada antecipada(raiz, *vinora, pasta, 0);
  EXPECT_EQ(preparar(pasta / "estragado.tar.gz", false, false, &antecipada), 1);
  EXPECT_NE(erros.find("\nERRO: não consegui abrir o pacote.\n"), std::string::npos) << erros;
  EXPECT_FALSE(fs::exists(pasta / "copia-dos-dados"));
  EXPECT_FALSE(antecipada.adotar(raiz / "copias/antes"));
  EXPECT_FALSE(fs::exists(raiz / "copias"));
}

// A package that opens leaves the data copy made beside it for its turn.
TEST_F(Preparo, copiaDosDadosFeitaAoLadoFicaParaASuaVez) {
  escrever(raiz / "db/base.fdb", std::string(1 << 20, 'd'));
  escrever(pasta / "origem/vinoraclin.sh", "#!/bin/sh\n");
  fs::path arquivo = empacotar(pasta / "origem");
  // Change times move in ticks: data written in the copy's own tick pass for changed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  CopiaAntecipada antecipada(raiz, *vinora, pasta, 0);
  int64_t ocupa = antecipada.ocupa();
  EXPECT_GE(ocupa, 1 << 20);
  EXPECT_EQ(preparar(arquivo, false, false, &antecipada), -1) << erros;
  EXPECT_TRUE(antecipada.adotar(raiz / "copias/antes"));
  EXPECT_EQ(ler(raiz / "copias/antes/db/base.fdb").size(), 1u << 20);
}

TEST_F(Preparo, instaladorGeralCriaARaiz) {
  escrever(pasta / "origem/vinoraclin.sh", "#!/bin/sh\n");
  fs::path arquivo = empacotar(pasta / "origem");
  raiz = pasta / "nova/funda/VinoraClin";
  EXPECT_EQ(preparar(arquivo, true, true), -1) << erros;
  EXPECT_TRUE(fs::is_directory(raiz));
  EXPECT_FALSE(fs::exists(arquivo));  // unpacked, the package goes

  // A file in the way of raiz's parent: the folder cannot be made.
  fs::remove_all(pasta / "novo");
  arquivo = empacotar(pasta / "origem");
  escrever(pasta / "arquivo", "x");
  raiz = pasta / "arquivo/VinoraClin";
  EXPECT_EQ(preparar(arquivo, true, true), 1);
  EXPECT_NE(erros.find("\nERRO: não consegui criar a pasta " + raiz.string() + ": "),
            std::string::npos)
      << erros;
}

TEST_F(Preparo, faltaEspaco) {
  escrever(pasta / "origem/vinoraclin.sh", "#!/bin/sh\n");
  fs::path arquivo = empacotar(pasta / "origem");
  // Sparse: it takes no room here, but its copy would take it all.
  escrever(raiz / "db/enorme.fdb", "");
  fs::resize_file(raiz / "db/enorme.fdb", int64_t(1) << 43);
  EXPECT_EQ(preparar(arquivo, false, true), 1);
  struct statvfs volume;
  ASSERT_EQ(statvfs(raiz.c_str(), &volume), 0);
  int64_t necessario = (int64_t(1) << 43) + static_cast<int64_t>(volume.f_frsize);
  std::string esperado = "falta espaço no disco: precisa de " + mb(necessario) + " livres e há ";
  EXPECT_NE(erros.find("\nERRO: " + esperado), std::string::npos) << erros;
  EXPECT_NE(erros.find(" MB.\nNada foi alterado no sistema"), std::string::npos) << erros;
}
