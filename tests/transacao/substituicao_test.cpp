#include "transacao/disco.h"
#include "transacao/substituicao.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "apoio/pasta_de_teste.h"

namespace fs = std::filesystem;

namespace {

mode_t bits(const fs::path& caminho) { return estadoDe(caminho).st_mode & 07777; }

std::set<std::string> nomes(const fs::path& pasta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(pasta)) n.insert(e.path().filename());
  return n;
}

// Every name under pasta that a replace uses for its unfinished entry.
std::vector<fs::path> temporarios(const fs::path& pasta) {
  std::vector<fs::path> achados;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (std::regex_search(e.path().filename().native(), std::regex("^\\..*\\.novo-[0-9]+$")))
      achados.push_back(e.path());
  return achados;
}

// A bit pattern that differs from its own shifted copies, so a piece
// copied twice or skipped shows.
std::string padrao(size_t tamanho) {
  std::string s(tamanho, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class Substituicao : public testing::Test {
 protected:
  fs::path pasta;
  PastasAbertas pastas;

  void SetUp() override { pasta = pastaDeTeste("substituicao"); }
  void TearDown() override {
    pastas.fechar();
    // Folders the tests left without the owner's bits go too.
    std::error_code erro;
    for (fs::recursive_directory_iterator it(pasta, erro), fim; !erro && it != fim;
         it.increment(erro))
      if (it->is_directory() && !it->is_symlink()) chmod(it->path().c_str(), 0700);
    fs::remove_all(pasta, erro);
  }
};

enum class Tipo { nada, arquivo, link, pastaVazia, pastaCheia };

const char* nomeDo(Tipo t) {
  switch (t) {
    case Tipo::nada: return "nada";
    case Tipo::arquivo: return "arquivo";
    case Tipo::link: return "link";
    case Tipo::pastaVazia: return "pasta vazia";
    case Tipo::pastaCheia: return "pasta cheia";
  }
  return "?";
}

// The new entries: a file "novo" 0640, a link to "alvo-novo", a folder 0750.
void criarOrigem(Tipo t, const fs::path& caminho) {
  if (t == Tipo::arquivo) escreverComModo(caminho, "novo", 0640);
  if (t == Tipo::link) fs::create_symlink("alvo-novo", caminho);
  if (t == Tipo::pastaVazia) {
    fs::create_directory(caminho);
    chmod(caminho.c_str(), 0750);
  }
}

// What was there before: a file "antigo" 0600, a link to the folder
// "alheia" beside it, a folder 0700, a folder with a file in it.
void criarDestino(Tipo t, const fs::path& caminho) {
  if (t == Tipo::arquivo) escreverComModo(caminho, "antigo", 0600);
  if (t == Tipo::link) fs::create_symlink("alheia", caminho);
  if (t == Tipo::pastaVazia || t == Tipo::pastaCheia) {
    fs::create_directory(caminho);
    chmod(caminho.c_str(), 0700);
  }
  if (t == Tipo::pastaCheia) escreverComModo(caminho / "dentro", "dentro");
}

}  // namespace

TEST_F(Substituicao, cadaTipoNoLugarDeCadaTipo) {
  struct Caso {
    Tipo origem, destino;
    int erro;  // 0 when it goes in place
  } casos[] = {
      {Tipo::arquivo, Tipo::nada, 0},         {Tipo::arquivo, Tipo::arquivo, 0},
      {Tipo::arquivo, Tipo::link, 0},         {Tipo::arquivo, Tipo::pastaVazia, 0},
      {Tipo::arquivo, Tipo::pastaCheia, ENOTEMPTY},
      {Tipo::link, Tipo::nada, 0},            {Tipo::link, Tipo::arquivo, 0},
      {Tipo::link, Tipo::link, 0},            {Tipo::link, Tipo::pastaVazia, 0},
      {Tipo::link, Tipo::pastaCheia, ENOTEMPTY},
      {Tipo::pastaVazia, Tipo::nada, 0},      {Tipo::pastaVazia, Tipo::link, 0},
      {Tipo::pastaVazia, Tipo::pastaVazia, 0}, {Tipo::pastaVazia, Tipo::pastaCheia, 0},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(nomeDo(c.origem)) + " no lugar de " + nomeDo(c.destino));
    fs::path caso = pasta / std::to_string(n++);
    fs::create_directories(caso / "alheia");
    escreverComModo(caso / "alheia" / "intocado", "intocado");
    mode_t modoAlheia = bits(caso / "alheia");
    fs::path origem = caso / "origem", destino = caso / "destino";
    criarOrigem(c.origem, origem);
    criarDestino(c.destino, destino);

    std::error_code erro;
    PastasAbertas estas;
    substituirEntrada(origem, destino, estas, erro);
    if (c.origem == Tipo::pastaVazia) {
      // Until the walk is done the owner may write in it.
      EXPECT_EQ(bits(destino) & 0700, 0700u);
    }
    estas.fechar();

    EXPECT_EQ(erro.value(), c.erro) << erro.message();
    struct stat depois = estadoDe(destino);
    if (c.erro != 0) {
      EXPECT_TRUE(S_ISDIR(depois.st_mode));
      EXPECT_EQ(nomes(destino), std::set<std::string>{"dentro"});
    } else if (c.origem == Tipo::arquivo) {
      EXPECT_TRUE(S_ISREG(depois.st_mode));
      EXPECT_EQ(lerTudo(destino), "novo");
      EXPECT_EQ(depois.st_mode & 07777, 0640u);
    } else if (c.origem == Tipo::link) {
      EXPECT_TRUE(S_ISLNK(depois.st_mode));
      EXPECT_EQ(fs::read_symlink(destino), "alvo-novo");
    } else {
      EXPECT_TRUE(S_ISDIR(depois.st_mode));
      EXPECT_EQ(depois.st_mode & 07777, 0750u);
      if (c.destino == Tipo::pastaCheia) {
        EXPECT_EQ(nomes(destino), std::set<std::string>{"dentro"});
      }
    }
    // Without instalar the entry is copied; nothing went through the old link.
    EXPECT_NE(estadoDe(origem).st_mode, 0u);
    EXPECT_EQ(nomes(caso / "alheia"), std::set<std::string>{"intocado"});
    EXPECT_EQ(lerTudo(caso / "alheia" / "intocado"), "intocado");
    EXPECT_EQ(bits(caso / "alheia"), modoAlheia);
    EXPECT_TRUE(temporarios(caso).empty());
  }
}

// A walk puts a folder, then what it holds: where a link stood, the files
// land in a real folder and the link's target gets nothing.
TEST_F(Substituicao, linkNoLugarDeUmaPastaViraPasta) {
  fs::create_directories(pasta / "pacote" / "plugins");
  escreverComModo(pasta / "pacote" / "plugins" / "p.so", "plugin");
  fs::create_directories(pasta / "raiz");
  fs::create_directories(pasta / "alheia");
  fs::create_symlink(pasta / "alheia", pasta / "raiz" / "plugins");

  std::error_code erro;
  substituirEntrada(pasta / "pacote" / "plugins", pasta / "raiz" / "plugins", pastas, erro);
  ASSERT_FALSE(erro) << erro.message();
  substituirEntrada(pasta / "pacote" / "plugins" / "p.so", pasta / "raiz" / "plugins" / "p.so",
                    pastas, erro);
  ASSERT_FALSE(erro) << erro.message();
  pastas.fechar();

  EXPECT_FALSE(fs::is_symlink(pasta / "raiz" / "plugins"));
  EXPECT_TRUE(fs::is_directory(pasta / "raiz" / "plugins"));
  EXPECT_EQ(lerTudo(pasta / "raiz" / "plugins" / "p.so"), "plugin");
  EXPECT_TRUE(fs::is_empty(pasta / "alheia"));
}

// A regular file where a folder must go: the walk must not carry on as if
// the folder were there, nor give the folder's mode to the file.
// Disabled: criarPasta takes any entry that is not a link for the folder.
TEST_F(Substituicao, arquivoNoLugarDeUmaPasta) {
  fs::create_directory(pasta / "origem");
  chmod((pasta / "origem").c_str(), 0700);
  escreverComModo(pasta / "destino", "antigo", 0644);

  std::error_code erro;
  substituirEntrada(pasta / "origem", pasta / "destino", pastas, erro);
  pastas.fechar();
  bool virouPasta = fs::is_directory(fs::symlink_status(pasta / "destino"));
  EXPECT_TRUE(erro || virouPasta) << "success with a file left where the folder goes";
  if (!virouPasta) {
    EXPECT_EQ(bits(pasta / "destino"), 0644u);
  }
}

TEST_F(Substituicao, modos) {
  struct Caso {
    mode_t doPacote, copiado, instalado;
  } casos[] = {
      {0640, 0640, 0644}, {0600, 0600, 0644}, {0755, 0755, 0755}, {0700, 0700, 0755},
      {0777, 0777, 0755}, {0500, 0500, 0555}, {04755, 04755, 0755}, {02711, 02711, 0755},
      {01644, 01644, 0644}, {0000, 0000, 0044},
  };
  int n = 0;
  for (const Caso& c : casos) {
    for (bool instalar : {false, true}) {
      SCOPED_TRACE(std::to_string(c.doPacote) + (instalar ? " instalado" : " copiado"));
      fs::path caso = pasta / std::to_string(n++);
      fs::create_directories(caso);
      escreverComModo(caso / "arquivo", "bytes", c.doPacote);
      fs::create_directory(caso / "pasta");
      chmod((caso / "pasta").c_str(), c.doPacote);
      std::error_code erro;
      substituirEntrada(caso / "arquivo", caso / "raiz" / "arquivo", pastas, erro, instalar);
      EXPECT_FALSE(erro) << erro.message();
      substituirEntrada(caso / "pasta", caso / "raiz" / "pasta", pastas, erro, instalar);
      EXPECT_FALSE(erro) << erro.message();
      pastas.fechar();
      mode_t esperado = instalar ? c.instalado : c.copiado;
      EXPECT_EQ(bits(caso / "raiz" / "arquivo"), esperado);
      EXPECT_EQ(lerTudo(caso / "raiz" / "arquivo"), "bytes");
      EXPECT_EQ(bits(caso / "raiz" / "pasta"), esperado);
    }
  }
}

// With instalar a file or link on the same volume is renamed into place
// (the same inode, origem gone); without it origem stays and the new entry
// is a copy.
TEST_F(Substituicao, instalarMoveCopiarCopia) {
  for (bool instalar : {false, true}) {
    SCOPED_TRACE(instalar ? "instalar" : "copiar");
    fs::path caso = pasta / (instalar ? "instalar" : "copiar");
    fs::create_directories(caso / "raiz");
    escreverComModo(caso / "arquivo", "conteúdo", 0644);
    fs::create_symlink("alvo", caso / "link");
    escreverComModo(caso / "raiz" / "arquivo", "antigo");
    ino_t inode = estadoDe(caso / "arquivo").st_ino;

    std::error_code erro;
    substituirEntrada(caso / "arquivo", caso / "raiz" / "arquivo", pastas, erro, instalar);
    ASSERT_FALSE(erro) << erro.message();
    substituirEntrada(caso / "link", caso / "raiz" / "link", pastas, erro, instalar);
    ASSERT_FALSE(erro) << erro.message();

    EXPECT_EQ(lerTudo(caso / "raiz" / "arquivo"), "conteúdo");
    EXPECT_EQ(fs::read_symlink(caso / "raiz" / "link"), "alvo");
    EXPECT_EQ(estadoDe(caso / "raiz" / "arquivo").st_ino == inode, instalar);
    EXPECT_EQ(fs::exists(fs::symlink_status(caso / "arquivo")), !instalar);
    EXPECT_EQ(fs::exists(fs::symlink_status(caso / "link")), !instalar);
    if (!instalar) {
      EXPECT_EQ(lerTudo(caso / "arquivo"), "conteúdo");
    }
    EXPECT_TRUE(temporarios(caso).empty());
  }
}

// From another volume a rename cannot work: the file is copied, with the
// installed mode, and nothing is left half made.
TEST_F(Substituicao, instalarDeOutroVolumeCopia) {
  std::string modelo = "/dev/shm/substituicao-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !mkdtemp(modelo.data()))
    GTEST_SKIP() << "sem /dev/shm";
  fs::path outro = modelo;
  if (estadoDe(outro).st_dev == estadoDe(pasta).st_dev) {
    fs::remove_all(outro);
    GTEST_SKIP() << "/dev/shm está no mesmo volume";
  }
  std::string bytes = padrao(300000);
  escreverComModo(outro / "arquivo", bytes, 0700);
  escreverComModo(pasta / "arquivo", "antigo");
  std::error_code erro;
  substituirEntrada(outro / "arquivo", pasta / "arquivo", pastas, erro, true);
  EXPECT_FALSE(erro) << erro.message();
  EXPECT_EQ(lerTudo(pasta / "arquivo"), bytes);
  EXPECT_EQ(bits(pasta / "arquivo"), 0755u);
  EXPECT_TRUE(temporarios(pasta).empty());
  fs::remove_all(outro);
}

// A failure leaves what was there and no half-made entry beside it.
TEST_F(Substituicao, falhaNaoDeixaTemporario) {
  struct Caso {
    const char* nome;
    fs::path origem;
    int erro;  // 0: any error
  } casos[] = {
      {"origem que não existe", pasta / "nao-existe", ENOENT},
      // Readable by lstat and open, but its bytes fail at the first read.
      {"arquivo que falha na leitura", "/proc/self/mem", 0},
  };
  int n = 0;
  for (const Caso& c : casos) {
    for (bool instalar : {false, true}) {
      SCOPED_TRACE(std::string(c.nome) + (instalar ? " instalar" : ""));
      fs::path destino = pasta / ("destino" + std::to_string(n++));
      escreverComModo(destino, "antigo", 0600);
      std::error_code erro;
      substituirEntrada(c.origem, destino, pastas, erro, instalar);
      EXPECT_TRUE(erro);
      if (c.erro != 0) {
        EXPECT_EQ(erro.value(), c.erro) << erro.message();
      }
      EXPECT_EQ(lerTudo(destino), "antigo");
      EXPECT_EQ(bits(destino), 0600u);
      EXPECT_TRUE(temporarios(pasta).empty());
    }
  }
}

// Only files, links and folders are put in place, installed or copied: a
// FIFO (or a device node, which tar makes for root) never lands in raiz.
// Disabled: with instalar any kind of entry is renamed into place.
TEST_F(Substituicao, fifoNaoEntra) {
  for (bool instalar : {false, true}) {
    SCOPED_TRACE(instalar ? "instalar" : "copiar");
    fs::path fifo = pasta / (instalar ? "fifo-instalar" : "fifo-copiar");
    fs::path destino = pasta / (instalar ? "destino-instalar" : "destino-copiar");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    escreverComModo(destino, "antigo", 0600);
    std::error_code erro;
    substituirEntrada(fifo, destino, pastas, erro, instalar);
    EXPECT_EQ(erro, std::errc::not_supported) << erro.message();
    ASSERT_TRUE(S_ISREG(estadoDe(destino).st_mode));  // reading a FIFO would wait forever
    EXPECT_EQ(lerTudo(destino), "antigo");
    EXPECT_TRUE(temporarios(pasta).empty());
  }
}

// A name like the temporary ones, left by a run that died or planted, is
// never written through: the replace takes a fresh name of its own.
TEST_F(Substituicao, temporarioAntigoNoCaminho) {
  fs::path alvo = pasta / "alvo";
  escreverComModo(alvo, "de outro");
  escreverComModo(pasta / "origem", "novo");
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "arquivo");
    fs::path resto = pasta / ".destino.novo-123456";
    fs::remove(resto);
    if (link)
      fs::create_symlink(alvo, resto);
    else
      escreverComModo(resto, "resto de outra vez");
    std::error_code erro;
    substituirEntrada(pasta / "origem", pasta / "destino", pastas, erro);
    EXPECT_FALSE(erro) << erro.message();
    EXPECT_EQ(lerTudo(pasta / "destino"), "novo");
    EXPECT_EQ(lerTudo(alvo), "de outro");
    EXPECT_EQ(temporarios(pasta), std::vector<fs::path>{resto});
  }
}

// The longest names still get a temporary name of their own beside them.
TEST_F(Substituicao, nomeLongo) {
  std::string nome(255, 'a');
  escreverComModo(pasta / "origem", "novo");
  escreverComModo(pasta / nome, "antigo");
  std::error_code erro;
  substituirEntrada(pasta / "origem", pasta / nome, pastas, erro);
  EXPECT_FALSE(erro) << erro.message();
  EXPECT_EQ(lerTudo(pasta / nome), "novo");
  EXPECT_TRUE(temporarios(pasta).empty());
}

TEST_F(Substituicao, pastasQueFaltamSaoCriadas) {
  escreverComModo(pasta / "origem", "novo");
  std::error_code erro;
  substituirEntrada(pasta / "origem", pasta / "a" / "b" / "c", pastas, erro);
  EXPECT_FALSE(erro) << erro.message();
  EXPECT_EQ(lerTudo(pasta / "a" / "b" / "c"), "novo");

  // A file where a parent folder must be: the failure is the entry's own.
  escreverComModo(pasta / "x", "arquivo");
  substituirEntrada(pasta / "origem", pasta / "x" / "y", pastas, erro);
  EXPECT_EQ(erro.value(), ENOTDIR) << erro.message();
  EXPECT_EQ(lerTudo(pasta / "x"), "arquivo");
}

TEST_F(Substituicao, mesmaEntrada) {
  std::string grande = padrao(300000);
  std::string grandeOutroFim = grande;
  grandeOutroFim.back() ^= 1;  // past the first block that is compared
  escreverComModo(pasta / "a", "conteúdo", 0644);
  escreverComModo(pasta / "a-igual", "conteúdo", 0644);
  escreverComModo(pasta / "a-outro-modo", "conteúdo", 0755);
  escreverComModo(pasta / "a-outros-bytes", "conteúdX", 0644);
  escreverComModo(pasta / "a-maior", "conteúdo e mais", 0644);
  escreverComModo(pasta / "grande", grande);
  escreverComModo(pasta / "grande-igual", grande);
  escreverComModo(pasta / "grande-outro-fim", grandeOutroFim);
  escreverComModo(pasta / "vazio", "");
  escreverComModo(pasta / "vazio-igual", "");
  fs::create_symlink("a", pasta / "link-a");
  fs::create_symlink("a", pasta / "link-a-igual");
  fs::create_symlink("a-igual", pasta / "link-a-igual-alvo");  // same bytes, another target
  fs::create_directory(pasta / "p");
  fs::create_directory(pasta / "p-igual");
  fs::create_directory(pasta / "p-outro-modo");
  escreverComModo(pasta / "p" / "dentro", "só numa");
  chmod((pasta / "p").c_str(), 0755);
  chmod((pasta / "p-igual").c_str(), 0755);
  chmod((pasta / "p-outro-modo").c_str(), 0700);

  struct Caso {
    const char *origem, *destino;
    bool mesma;
  } casos[] = {
      {"a", "a", true},
      {"a", "a-igual", true},
      {"a", "a-outro-modo", false},
      {"a", "a-outros-bytes", false},
      {"a", "a-maior", false},
      {"a-maior", "a", false},
      {"grande", "grande-igual", true},
      {"grande", "grande-outro-fim", false},
      {"vazio", "vazio-igual", true},
      {"link-a", "link-a-igual", true},
      {"link-a", "link-a-igual-alvo", false},
      {"link-a", "a", false},  // a link is not the file it names
      {"a", "link-a", false},
      {"p", "p-igual", true},  // a folder's contents are not compared
      {"p", "p-outro-modo", false},
      {"p", "a", false},
      {"a", "nao-existe", false},
      {"nao-existe", "nao-existe", false},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(mesmaEntrada(pasta / c.origem, pasta / c.destino), c.mesma)
        << c.origem << " e " << c.destino;
}

TEST_F(Substituicao, copiarBytesDaPosicaoAtual) {
  // More than one piece of the kernel's copy.
  std::string bytes = padrao((size_t(1) << 24) + 4099);
  escreverComModo(pasta / "de", bytes);
  escreverComModo(pasta / "para", "início");
  int de = open((pasta / "de").c_str(), O_RDONLY | O_CLOEXEC);
  int para = open((pasta / "para").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(de, 0);
  ASSERT_GE(para, 0);
  ASSERT_EQ(lseek(de, 1000, SEEK_SET), 1000);
  ASSERT_EQ(lseek(para, 0, SEEK_END), off_t(std::string("início").size()));
  std::atomic<bool> parar{false};
  EXPECT_TRUE(copiarBytes(de, para, &parar)) << strerror(errno);
  close(de);
  close(para);
  EXPECT_TRUE(lerTudo(pasta / "para") == "início" + bytes.substr(1000));
}

// A pipe has no kernel copy: the bytes go through a buffer.
TEST_F(Substituicao, copiarBytesDeUmPipe) {
  std::string bytes = padrao(700000);
  int tubo[2];
  ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
  std::thread escritor([&] {
    for (size_t feitos = 0; feitos < bytes.size();) {
      ssize_t n = write(tubo[1], bytes.data() + feitos, std::min<size_t>(5000, bytes.size() - feitos));
      if (n <= 0) break;
      feitos += n;
    }
    close(tubo[1]);
  });
  int para = open((pasta / "para").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_TRUE(copiarBytes(tubo[0], para));
  escritor.join();
  close(tubo[0]);
  close(para);
  EXPECT_TRUE(lerTudo(pasta / "para") == bytes);
}

TEST_F(Substituicao, copiarBytesFalha) {
  escreverComModo(pasta / "de", "bytes");
  int de = open((pasta / "de").c_str(), O_RDONLY | O_CLOEXEC);
  int soLeitura = open((pasta / "de").c_str(), O_RDONLY | O_CLOEXEC);
  errno = 0;
  EXPECT_FALSE(copiarBytes(de, soLeitura));
  EXPECT_EQ(errno, EBADF);
  close(de);
  close(soLeitura);
}

TEST_F(Substituicao, copiarBytesParaQuandoMandam) {
  escreverComModo(pasta / "de", padrao(100000));
  int de = open((pasta / "de").c_str(), O_RDONLY | O_CLOEXEC);
  int para = open((pasta / "para").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  std::atomic<bool> parar{true};
  errno = 0;
  EXPECT_FALSE(copiarBytes(de, para, &parar));
  EXPECT_EQ(errno, ECANCELED);
  close(de);
  close(para);
  EXPECT_EQ(fs::file_size(pasta / "para"), 0u);
}

// Where there is no kernel copy (a pipe, another kind of volume) the bytes
// go through a buffer, and a stop asked for half-way must still be seen.
// The writer asks for it before its last piece and its end: a copy that
// looks between two pieces sees it before the end.
// Disabled: copiarPorBuffer never looks at parar.
TEST_F(Substituicao, copiarBytesParaNoMeioSemCopiaDoKernel) {
  int tubo[2];
  ASSERT_EQ(pipe2(tubo, O_CLOEXEC), 0);
  std::atomic<bool> parar{false};
  std::string pedaco = padrao(4096);
  std::thread escritor([&] {
    ssize_t n = write(tubo[1], pedaco.data(), pedaco.size());
    parar = true;
    n = write(tubo[1], pedaco.data(), pedaco.size());
    (void)n;
    close(tubo[1]);
  });
  int para = open((pasta / "para").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  errno = 0;
  bool copiou = copiarBytes(tubo[0], para, &parar);
  int motivo = errno;
  escritor.join();
  close(tubo[0]);
  close(para);
  EXPECT_FALSE(copiou);
  EXPECT_EQ(motivo, ECANCELED);
}
