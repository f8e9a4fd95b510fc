/*
 * Tests the steps after the files are in place: keeping a copy of the installer and writing the
 * desktop shortcuts. The fixture points HOME at an empty folder and puts its own bin folder first
 * on PATH, so a command run by name finds the small scripts written by substituto(). Written
 * shortcuts are compared with what textoDoAtalho returns, whose text two tests check on its own,
 * and are passed to desktop-file-validate by validar(). HOME and PATH belong to the whole process,
 * so TearDown puts back the values saved when the fixture was built.
 */
#include "transacao/conclusao.h"

#include <sys/stat.h>

#include "transacao/rascunho.h"

// Runs desktop-file-validate on a shortcut; "" when it is valid.
static std::string validar(const fs::path& atalho) {
  // The quotes hold as long as the path has no single quote in it, so the odd folder names tested
  // below go in the text of a shortcut and not in its file name. Joining standard error means that
  // a missing tool also gives text, and so a failed check.
  std::string comando = "desktop-file-validate '" + atalho.string() + "' 2>&1";
  std::string saida;
  FILE* f = popen(comando.c_str(), "r");
  char linha[1024];
  while (f && fgets(linha, sizeof linha, f)) saida += linha;
  if (f) pclose(f);
  return saida;
}

class Concluindo : public Rascunho {
 protected:
  fs::path casa, bin;
  // Read while the fixture object is built, before SetUp changes the variable. getenv may return
  // null, from which a std::string cannot be made.
  std::string pathOriginal = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::string homeOriginal = std::getenv("HOME") ? std::getenv("HOME") : "";

  void SetUp() override {
    Rascunho::SetUp();
    casa = pasta / "casa";
    bin = pasta / "bin";
    fs::create_directories(casa);
    fs::create_directories(bin);
    setenv("HOME", casa.c_str(), 1);
    setenv("PATH", (bin.string() + ":" + pathOriginal).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", pathOriginal.c_str(), 1);
    setenv("HOME", homeOriginal.c_str(), 1);
    Rascunho::TearDown();
  }
  // A stand-in for a command, found first on the PATH.
  void substituto(const std::string& nome, const std::string& corpo) {
    escrever(bin / nome, "#!/bin/sh\n" + corpo + "\n");
    // A PATH search passes over files that cannot be executed, and the real command would be found
    // instead.
    fs::permissions(bin / nome, fs::perms(0755), fs::perm_options::replace);
  }
  fs::path menu() const { return casa / ".local/share/applications/quorbit-vinora-clin.desktop"; }
};

TEST_F(Concluindo, guardarInstaladorCopiaComModo755) {
  escrever(pasta / "programa", std::string(100000, 'p'));
  // A mode other than the expected 0755 shows that it is set on the copy and not taken from the
  // source.
  fs::permissions(pasta / "programa", fs::perms(0700), fs::perm_options::replace);
  fs::path pastaDoInstalador = raiz / "instalador";
  fs::create_directories(pastaDoInstalador);
  // Writing through this link would aim at /nao/existe, so the link itself has to be replaced.
  fs::create_symlink("/nao/existe", pastaDoInstalador / "instalador");  // replaced
  testing::internal::CaptureStderr();
  guardarInstalador(face, pasta / "programa", Instalacao(raiz));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::is_symlink(pastaDoInstalador / "instalador"));
  EXPECT_EQ(ler(pastaDoInstalador / "instalador"), ler(pasta / "programa"));
  EXPECT_EQ(fs::status(pastaDoInstalador / "instalador").permissions(), fs::perms(0755));
}

TEST_F(Concluindo, guardarInstaladorQueFalhaSoAvisa) {
  escrever(pasta / "programa", "p");
  escrever(raiz / "instalador/instalador/ocupado", "uma pasta cheia no caminho");
  testing::internal::CaptureStderr();
  guardarInstalador(face, pasta / "programa", Instalacao(raiz));
  std::string erros = testing::internal::GetCapturedStderr();
  std::string inicio = "Aviso: não consegui guardar o instalador em " +
                       (raiz / "instalador/instalador").string() + ": ";
  EXPECT_EQ(erros.rfind(inicio, 0), 0u) << erros;
  EXPECT_EQ(erros.back(), '\n');
}

TEST_F(Concluindo, textoDoAtalho) {
  EXPECT_EQ(textoDoAtalho(*vinora, "/home/ana/Vinora Clin", false),
            "[Desktop Entry]\nType=Application\nName=Vinora Clin\n"
            "Comment=consultório de psicologia\nExec=\"/home/ana/Vinora Clin/vinoraclin.sh\"\n"
            "Path=/home/ana/Vinora Clin\nTerminal=false\nCategories=Office;\n");
  EXPECT_EQ(textoDoAtalho(*impressor, "/opt/Atarvo", true),
            "[Desktop Entry]\nType=Application\nName=a-tarvo Impressor\n"
            "Comment=impressão do a-tarvo\nExec=\"/opt/Atarvo/a-tarvo-impressor.sh\"\n"
            "Path=/opt/Atarvo\nTerminal=false\nCategories=Office;\nIcon=/opt/Atarvo/icone.png\n");
}

// Folder names a user could pick: each one must still give a valid entry
// whose Exec names the launcher once the format's escapes are undone.
TEST_F(Concluindo, atalhoValidoComCaracteresReservados) {
  // In Exec a character is escaped twice, once for the quoted argument and once for the string
  // value. The backslash of a\b becomes two and then four, while Path, a plain string, has two; a
  // double quote gets one backslash, which is then doubled. A % is doubled in Exec alone, where it
  // would start a field code.
  const std::pair<std::string, std::string> casos[] = {
      {"a'b", "Exec=\"/R/a'b/vinoraclin.sh\"\nPath=/R/a'b\n"},
      {"a\"b", "Exec=\"/R/a\\\\\"b/vinoraclin.sh\"\nPath=/R/a\"b\n"},
      {"a$b", "Exec=\"/R/a\\\\$b/vinoraclin.sh\"\nPath=/R/a$b\n"},
      {"a`b", "Exec=\"/R/a\\\\`b/vinoraclin.sh\"\nPath=/R/a`b\n"},
      {"a\\b", "Exec=\"/R/a\\\\\\\\b/vinoraclin.sh\"\nPath=/R/a\\\\b\n"},
      {"50%", "Exec=\"/R/50%%/vinoraclin.sh\"\nPath=/R/50%\n"},
      {"a\nb", "Exec=\"/R/a\\nb/vinoraclin.sh\"\nPath=/R/a\\nb\n"},
      {"ç ã;=#", "Exec=\"/R/ç ã;=#/vinoraclin.sh\"\nPath=/R/ç ã;=#\n"},
  };
  for (const auto& [nome, linhas] : casos) {
    fs::path r = pasta / "R" / nome;
    std::string texto = textoDoAtalho(*vinora, r, true);
    std::string esperado = linhas;
    const std::string prefixo = pasta.string();
    // The expected lines say /R/ for pasta/R/. After each insertion i skips the prefix and the 3
    // characters of /R/, or the same place would be found again without end.
    for (size_t i = 0; (i = esperado.find("/R/", i)) != std::string::npos;) {
      esperado.insert(i, prefixo);
      i += prefixo.size() + 3;
    }
    EXPECT_NE(texto.find(esperado), std::string::npos) << texto;
    escrever(pasta / "teste.desktop", texto);
    EXPECT_EQ(validar(pasta / "teste.desktop"), "") << nome;
  }
}

TEST_F(Concluindo, atalhosNoMenuENaAreaDeTrabalho) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  escrever(raiz / "icone.png", "png");
  fs::create_directories(casa / "Área de Trabalho");
  // The answer ends in a carriage return and a line feed; both have to be cut off or the folder
  // would not be found.
  substituto("xdg-user-dir", "printf '%s\\r\\n' \"$HOME/Área de Trabalho\"");
  escrever(menu(), "um atalho antigo, trocado");

  criarAtalhos(face, *vinora, raiz);
  std::string texto = textoDoAtalho(*vinora, raiz, true);
  for (fs::path atalho : {menu(), casa / "Área de Trabalho/quorbit-vinora-clin.desktop"}) {
    EXPECT_EQ(ler(atalho), texto) << atalho;
    EXPECT_EQ(fs::status(atalho).permissions(), fs::perms(0744));
    EXPECT_EQ(validar(atalho), "");
  }
  EXPECT_EQ(log(), std::vector<std::string>{"atalhos (Linux): 2"});
}

TEST_F(Concluindo, atalhoDeUmaPastaRelativaApontaParaOCaminhoInteiro) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  escrever(raiz / "icone.png", "png");
  substituto("xdg-user-dir", "exit 1");
  fs::path antes = fs::current_path();
  // From the parent folder, raiz.filename() alone names raiz. The expected text still has the full
  // path, since a menu entry is not run from this folder.
  fs::current_path(raiz.parent_path());
  criarAtalhos(face, *vinora, raiz.filename());
  fs::current_path(antes);
  EXPECT_EQ(ler(menu()), textoDoAtalho(*vinora, raiz, true));
  EXPECT_EQ(validar(menu()), "");
}

TEST_F(Concluindo, areaDeTrabalhoQueNaoServe) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  const std::string respostas[] = {
      "echo \"$HOME\"",             // the home folder itself
      "echo \"$HOME/nao-existe\"",  // not a folder
      "exit 1",                     // prints nothing
  };
  for (const std::string& resposta : respostas) {
    substituto("xdg-user-dir", resposta);
    criarAtalhos(face, *vinora, raiz);
    EXPECT_EQ(validar(menu()), "") << resposta;
    EXPECT_EQ(log().back(), "atalhos (Linux): 1") << resposta;
    EXPECT_FALSE(fs::exists(casa / "quorbit-vinora-clin.desktop"));
  }
  // The home with a trailing "/" differs as text, so it counts.
  substituto("xdg-user-dir", "echo \"$HOME/\"");
  criarAtalhos(face, *vinora, raiz);
  EXPECT_EQ(log().back(), "atalhos (Linux): 2");
  EXPECT_TRUE(fs::exists(casa / "quorbit-vinora-clin.desktop"));
}

TEST_F(Concluindo, semLancadorOuSemHomeNaoHaAtalho) {
  criarAtalhos(face, *vinora, raiz);  // no launcher
  EXPECT_FALSE(fs::exists(casa / ".local"));
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  unsetenv("HOME");
  criarAtalhos(face, *vinora, raiz);
  EXPECT_FALSE(fs::exists(casa / ".local"));
  EXPECT_TRUE(log().empty());
}

TEST_F(Concluindo, gioMarcaOAtalhoComoConfiavel) {
  escrever(raiz / "vinoraclin.sh", "#!/bin/sh\n");
  substituto("xdg-user-dir", "exit 1");
  // Writes its arguments to a file, each followed by |, and then fails: the expected text shows a
  // single call, and the count in the log stays 1 in spite of the exit code.
  substituto("gio", "printf '%s|' \"$@\" >> \"" + (pasta / "gio.txt").string() + "\"; exit 3");
  criarAtalhos(face, *vinora, raiz);
  EXPECT_EQ(ler(pasta / "gio.txt"), "set|" + menu().string() + "|metadata::trusted|true|");
  EXPECT_EQ(validar(menu()), "");
  EXPECT_EQ(log(), std::vector<std::string>{"atalhos (Linux): 1"});
}
