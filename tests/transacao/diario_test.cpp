/*
 * Checks the update journal, the inventory of the previous program's copy that it carries, and the
 * lock on the installation folder. A fixture builds a small copy on disk and inventories it. The
 * tests then turn that journal into text and back, damage the text or the copy, and put links,
 * folders and other files where the journal or the lock belongs. Refusals are matched by a
 * fragment of their reason or by errno, so changing those messages breaks tests here.
 */
#include "transacao/diario.h"

#include <sys/stat.h>
#include <unistd.h>

#include "transacao/inventario.h"
#include "transacao/rascunho.h"
#include "transacao/trava.h"
#include "verificacao/sha256.h"

namespace {

std::string sha256De(const std::string& texto) {
  Sha256 sha;
  sha.atualiza(reinterpret_cast<const uint8_t*>(texto.data()), texto.size());
  return sha.fim();
}

// A journal text whose digest line is right for whatever precedes it.
std::string assinado(const std::string& corpo) { return corpo + "sha256=" + sha256De(corpo) + "\n"; }

class Diarios : public Rascunho {
 protected:
  // Assigned in SetUp, since raiz has no value until Rascunho::SetUp has made the scratch folder.
  Instalacao i;
  fs::path copia;
  void SetUp() override {
    Rascunho::SetUp();
    i = Instalacao(raiz);
    copia = i.programaAnterior();
    escrever(copia / "vinoraclin.sh", "#!/bin/sh\n");
    // Set explicitly because the mode of a newly written file depends on the umask, and a test
    // expects exactly 0755.
    fs::permissions(copia / "vinoraclin.sh", fs::perms(0755), fs::perm_options::replace);
    escrever(copia / "lib/a.so", "a");
    // Tab separates the fields of a journal entry and newline ends it, so this name survives only
    // if both are escaped.
    escrever(copia / "lib/com\ttab e\nlinha", "nome estranho");
    fs::create_symlink("lib/a.so", copia / "atalho");
    fs::create_directories(copia / "vazia");
    fs::create_directories(i.pasta);
  }
  // Inventories the copy as it is at the moment of the call, so a test that alters the copy must
  // call this first. EXPECT is used because ASSERT cannot return from a function that yields a
  // value.
  Diario diario() {
    Diario d{"1.0.0", "2.0.0", {}};
    std::string erro;
    EXPECT_TRUE(inventariar(copia, d.copia, erro)) << erro;
    return d;
  }
};

TEST_F(Diarios, oTextoVoltaIgualComNomesEstranhos) {
  Diario d = diario();
  ASSERT_EQ(d.copia.size(), 6u);  // vinoraclin.sh, lib and its 2 files, atalho, vazia
  std::string motivo;
  std::optional<Diario> lido = lerTextoDoDiario(textoDoDiario(d), motivo);
  ASSERT_TRUE(lido) << motivo;
  EXPECT_EQ(lido->anterior, "1.0.0");
  EXPECT_EQ(lido->nova, "2.0.0");
  EXPECT_EQ(lido->copia, d.copia);
  // Decoded paths must also lead back to the real files, including the one with a tab and a
  // newline in its name.
  EXPECT_TRUE(diferencasDoInventario(lido->copia, copia).empty());
}

TEST_F(Diarios, oInventarioGuardaTipoModoTamanhoDigestEAlvo) {
  Diario d = diario();
  std::map<std::string, EntradaDoInventario> por;
  for (const auto& e : d.copia) por[e.caminho] = e;
  EXPECT_EQ(por["vinoraclin.sh"].tipo, 'a');
  EXPECT_EQ(por["vinoraclin.sh"].modo, 0755u);
  EXPECT_EQ(por["vinoraclin.sh"].tamanho, 10u);
  EXPECT_EQ(por["vinoraclin.sh"].conteudo, sha256De("#!/bin/sh\n"));
  EXPECT_EQ(por["atalho"].tipo, 'l');
  EXPECT_EQ(por["atalho"].conteudo, "lib/a.so");
  EXPECT_EQ(por["vazia"].tipo, 'p');
}

TEST_F(Diarios, textosQueNaoProvamNadaSaoRecusados) {
  std::string bom = textoDoDiario(diario());
  std::string corpo = bom.substr(0, bom.rfind("sha256="));
  // Keeps just the entries, dropping both version lines, so a case can put other versions above a
  // valid inventory.
  std::string semVersoes = corpo.substr(corpo.find("\n", corpo.find("nova=")) + 1);
  struct Caso {
    const char* nome;
    std::string texto;
    const char* motivo;
  };
  std::vector<Caso> casos = {
      {"vazio", "", "vazio"},
      {"lixo", "\x01\x02 lixo\n", "não confere"},
      {"formato antigo", "anterior=1.0.0\nnova=2.0.0\n", "não confere"},
      {"cortado", bom.substr(0, bom.size() / 2), "não confere"},
      {"sem fim de linha", bom.substr(0, bom.size() - 1), "não confere"},
      {"uma entrada alterada", [&] {
         // One flipped bit under the old digest line is enough for a refusal.
         std::string t = bom;
         t[t.find("lib/a.so") - 2] ^= 1;
         return t;
       }(), "não confere"},
      {"anterior trocada sem refazer o digest", [&] {
         std::string t = bom;
         t.replace(t.find("1.0.0"), 5, "9.9.9");
         return t;
       }(), "não confere"},
      {"anterior mais nova que a nova", assinado("anterior=9.9.9\nnova=2.0.0\n" + semVersoes),
       "versões válidas"},
      {"mesma versão", assinado("anterior=2.0.0\nnova=2.0.0\n"), "versões válidas"},
      {"nova inválida", assinado("anterior=\nnova=2.0\n"), "versões válidas"},
      {"nova vazia", assinado("anterior=1.0.0\nnova=\n"), "versões válidas"},
      {"sem a linha nova", assinado("anterior=1.0.0\n"), "linhas"},
      {"linha desconhecida", assinado("anterior=1.0.0\nnova=2.0.0\nx=1\n"), "linhas"},
      {"entrada com campos a menos", assinado("anterior=1.0.0\nnova=2.0.0\na\t0644\t1\tlib\n"),
       "linhas"},
      {"digest de arquivo curto",
       assinado("anterior=1.0.0\nnova=2.0.0\na\t0644\t1\tabc\tlib/a.so\n"), "linhas"},
      {"modo que não é octal", assinado("anterior=1.0.0\nnova=2.0.0\np\t0999\t0\t\tlib\n"),
       "linhas"},
      {"fora de ordem", assinado("anterior=1.0.0\nnova=2.0.0\np\t0755\t0\t\tz\np\t0755\t0\t\ta\n"),
       "linhas"},
      {"escape desconhecido", assinado("anterior=1.0.0\nnova=2.0.0\np\t0755\t0\t\ta\\q\n"),
       "linhas"},
  };
  // Cases built with assinado carry a matching digest, so they get past "não confere" and reach
  // the checks on versions and lines. The others must stop at the digest, or at "vazio" for empty
  // text.
  for (const Caso& c : casos) {
    std::string motivo;
    EXPECT_FALSE(lerTextoDoDiario(c.texto, motivo)) << c.nome;
    EXPECT_NE(motivo.find(c.motivo), std::string::npos) << c.nome << ": " << motivo;
  }
  // An empty anterior is accepted when nova is valid, so "nova inválida" above fails because of
  // its "2.0".
  std::string motivo;
  EXPECT_TRUE(lerTextoDoDiario(assinado("anterior=\nnova=2.0.0\n"), motivo)) << motivo;
}

TEST_F(Diarios, umaCopiaMexidaMostraOQueFaltaOuMudou) {
  Diario d = diario();
  fs::remove(copia / "vinoraclin.sh");
  escrever(copia / "lib/a.so", "b");  // same size, other bytes
  fs::permissions(copia / "lib", fs::perms(0700), fs::perm_options::replace);
  fs::remove(copia / "atalho");
  fs::create_symlink("lib/outro.so", copia / "atalho");
  escrever(copia / "sobra", "não estava na cópia");
  std::vector<std::string> esperadas = {"atalho", "lib", "lib/a.so", "sobra", "vinoraclin.sh"};
  EXPECT_EQ(diferencasDoInventario(d.copia, copia), esperadas);
  // A missing folder is reported once: lib stays in the list, while lib/a.so, now gone with it,
  // does not.
  fs::remove_all(copia / "lib");
  esperadas = {"atalho", "lib", "sobra", "vinoraclin.sh"};
  EXPECT_EQ(diferencasDoInventario(d.copia, copia), esperadas);
  // With the whole copy gone, the extra file sobra drops out, vazia is now missing, and
  // "programa-anterior" is listed although no entry has that path.
  fs::remove_all(copia);
  esperadas = {"atalho", "lib", "programa-anterior", "vazia", "vinoraclin.sh"};
  EXPECT_EQ(diferencasDoInventario(d.copia, copia), esperadas);
}

// Up to five names are shown and the rest counted: seven names give a to e and "mais 2".
TEST(ListaCurta, poucosNomesEDepoisQuantosMais) {
  EXPECT_EQ(listaCurta({}), "");
  EXPECT_EQ(listaCurta({"a", "b"}), "a, b");
  EXPECT_EQ(listaCurta({"a", "b", "c", "d", "e", "f", "g"}), "a, b, c, d, e e mais 2");
}

TEST_F(Diarios, oQueEstaNoLugarDoDiarioEJulgadoSemSerSeguido) {
  std::error_code erro;
  abrirDiario(i, diario(), erro);
  ASSERT_FALSE(erro);
  LeituraDoDiario l = lerDiario(i);
  EXPECT_TRUE(l.existe && l.diario) << l.motivo;

  struct stat antes;
  // The link's target holds a valid journal, so the refusal can come only from the link itself.
  escrever(pasta / "alvo", textoDoDiario(diario()));
  ASSERT_EQ(stat((pasta / "alvo").c_str(), &antes), 0);
  fs::remove(i.diario());
  fs::create_symlink(pasta / "alvo", i.diario());
  l = lerDiario(i);
  EXPECT_TRUE(l.existe && !l.diario);
  EXPECT_NE(l.motivo.find("link"), std::string::npos) << l.motivo;

  fs::remove(i.diario());
  // A folder with something inside shows that setting it aside keeps its contents.
  fs::create_directories(i.diario() / "dentro");
  l = lerDiario(i);
  EXPECT_NE(l.motivo.find("pasta"), std::string::npos) << l.motivo;
  fs::path lado = porDeLadoODiario(i, erro);
  ASSERT_FALSE(erro) << erro.message();
  EXPECT_EQ(lado.filename(), "atualizacao-danificada-1.txt");
  EXPECT_TRUE(fs::is_directory(lado / "dentro"));
  EXPECT_FALSE(lerDiario(i).existe);

  escrever(i.diario(), textoDoDiario(diario()));
  // The text is valid, so the limit of 100 is what causes the refusal.
  l = lerDiario(i, 100);
  EXPECT_NE(l.motivo.find("grande demais"), std::string::npos) << l.motivo;
  // Number 1 is taken by the folder set aside earlier, so the next free number is used.
  EXPECT_EQ(porDeLadoODiario(i, erro).filename(), "atualizacao-danificada-2.txt");
  EXPECT_TRUE(fs::is_directory(lado / "dentro"));  // the first one kept as it was
}

TEST_F(Diarios, aTravaNaoSegueLinksNemPastasEUsaOGrupoDaPasta) {
  // Group and others get read and write on the lock only where they can write to the folder: 02775
  // gives 0660, without the setgid bit.
  EXPECT_EQ(modoDaTrava(0755), 0600u);
  EXPECT_EQ(modoDaTrava(02775), 0660u);
  EXPECT_EQ(modoDaTrava(0777), 0666u);

  fs::permissions(i.pasta, fs::perms(0770), fs::perm_options::replace);
  // Under this umask a plain create with 0660 would end up as 0600, shutting out the group.
  mode_t mascara = umask(077);
  {
    // The inner scope ends the lock's life, after which the lock file must be gone.
    TravaDaPasta t;
    EXPECT_EQ(t.travar(i), 0);
    struct stat info;
    ASSERT_EQ(lstat(i.trava().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);  // whatever the umask
    // A second holder is turned away at once, even within the same process.
    TravaDaPasta outra;
    EXPECT_EQ(outra.travar(i), EWOULDBLOCK);
  }
  // The umask belongs to the whole process, so it is restored for the tests that follow.
  umask(mascara);
  EXPECT_FALSE(fs::exists(i.trava()));

  escrever(pasta / "alvo", "intocado");
  fs::create_symlink(pasta / "alvo", i.trava());
  // One object serves for all three refusals, so a failed travar must leave it fit for another
  // try.
  TravaDaPasta t;
  EXPECT_EQ(t.travar(i), ELOOP);
  EXPECT_TRUE(fs::is_symlink(i.trava()));
  EXPECT_EQ(ler(pasta / "alvo"), "intocado");
  fs::remove(i.trava());
  fs::create_directories(i.trava());
  EXPECT_EQ(t.travar(i), EISDIR);
  EXPECT_TRUE(fs::is_directory(i.trava()));
  fs::remove(i.trava());
  // Opening a FIFO can block until another process opens its other end; the lock must return
  // EINVAL instead of hanging.
  ASSERT_EQ(mkfifo(i.trava().c_str(), 0600), 0);
  EXPECT_EQ(t.travar(i), EINVAL);
}

}  // namespace
