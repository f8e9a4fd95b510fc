/*
 * Drives the console faces through the global streams and compares exactly what they print, return
 * and log. The Console fixture swaps the buffers of std::cin, std::cout and std::cerr for string
 * streams before a test and puts them back after it. A test loads input with digitar, calls the
 * face, then reads saida and erros. Both accumulate within a test, so one that checks several
 * outputs empties them in between.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "comum/face.h"
#include "comum/texto.h"
#include "produtos/catalogo.h"

namespace fs = std::filesystem;

// Runs console-face code with standard input, output and error captured.
class Console : public testing::Test {
 protected:
  std::istringstream entrada;
  std::ostringstream saida, erros;
  std::streambuf *in = nullptr, *out = nullptr, *err = nullptr;

  // Replaces the whole pending input, including anything an earlier call left unread. The clear
  // acts on the flags of entrada; std::cin keeps its own.
  void digitar(const std::string& texto) {
    entrada.str(texto);
    entrada.clear();
  }
  // rdbuf returns the buffer it replaces, and that pointer is kept because TearDown needs it to
  // undo the swap.
  void SetUp() override {
    in = std::cin.rdbuf(entrada.rdbuf());
    out = std::cout.rdbuf(saida.rdbuf());
    err = std::cerr.rdbuf(erros.rdbuf());
    std::cin.clear();
  }
  // The original buffers must go back before the fixture dies: entrada, saida and erros are its
  // members, and the global streams would otherwise point at destroyed buffers.
  void TearDown() override {
    std::cin.rdbuf(in);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::cin.clear();
  }
  // The product is dereferenced without a check, so id must be one the catalogue holds.
  void usar(FaceDoConsole& face, const char* id) {
    const Produto* p = acharProduto(id);
    face.nomearProduto(p->nome, p->dadosTexto);
  }
};

TEST_F(Console, cabecalhoNomeiaOProdutoQuandoHa) {
  FaceDoConsole face;
  EXPECT_EQ(face.cabecalho(), "Instalador Quorbit");
  usar(face, "vinora-clin");
  EXPECT_EQ(face.cabecalho(), "Instalador Quorbit  -  Vinora Clin");
}

TEST_F(Console, perguntaSimNaoRespostas) {
  struct Caso {
    const char* resposta;
    bool sim;
  } casos[] = {{"s", true},  {"S", true},  {"sim", true}, {"Sim", true}, {"y", true},
               {"Yes", true}, {"", false}, {"n", false},  {"não", false}, {"N", false},
               {" s", false}};
  FaceDoConsole face;
  for (const Caso& c : casos) {
    digitar(std::string(c.resposta) + "\n");
    // Drops the previous prompt, so the comparison below sees one question only.
    saida.str("");
    EXPECT_EQ(face.perguntaSimNao("Instalar?"), c.sim) << c.resposta;
    EXPECT_EQ(saida.str(), "Instalar? [s/N] ");
  }
  digitar("");  // end of input means no
  EXPECT_FALSE(face.perguntaSimNao("\nInstalar?"));
}

TEST_F(Console, semInteratividadeNadaEPerguntadoNemEsperado) {
  // With false the face answers yes by itself. The "n" typed below would mean no if it were read,
  // and tellg staying at 0 shows that no input was consumed.
  FaceDoConsole face(false);
  digitar("n\n");
  EXPECT_TRUE(face.perguntaSimNao("Instalar?"));
  EXPECT_EQ(face.sair(0), 0);
  EXPECT_EQ(saida.str(), "");
  EXPECT_EQ(entrada.tellg(), 0);
}

TEST_F(Console, falhaNaInicializacaoEsperaEnterSoAoSair) {
  FaceDoConsole face;
  digitar("\n");
  // falha reports on standard error and returns at once with 1; the request for Enter appears on
  // standard output only when sair is called.
  EXPECT_EQ(face.falha("opção desconhecida: --x"), 1);
  EXPECT_EQ(erros.str(), "\nERRO: opção desconhecida: --x\nNada foi alterado no sistema.\n");
  EXPECT_EQ(saida.str(), "");
  EXPECT_EQ(face.sair(1), 1);
  EXPECT_EQ(saida.str(), "\nPressione Enter para fechar.");
}

TEST_F(Console, execucaoInterrompidaNaoEsperaNinguem) {
  FaceDoConsole face;
  digitar("\n");
  // With true as the second argument the later sair does not ask for Enter, although the face is
  // interactive and an Enter is waiting. The code 2 passes through both calls.
  EXPECT_EQ(face.relatarAtencao("2 arquivo(s) não voltaram.", true), 2);
  EXPECT_EQ(face.sair(2), 2);
  EXPECT_EQ(erros.str(), "\nATENÇÃO: 2 arquivo(s) não voltaram.\n");
  EXPECT_EQ(saida.str(), "");
}

TEST_F(Console, calada) {
  FaceCalada face;
  digitar("n\n");
  face.diz("Baixando", "Baixando...", 0.5);
  face.noConsole("x");
  face.avisar("Nada a fazer", "m", "linha\n");
  face.alertar("aviso");
  EXPECT_TRUE(face.perguntaSimNao("Instalar?"));
  // Neither stream gets the failure, so motivoDaFalha is how a caller learns of it; it holds the
  // first argument, without the second.
  EXPECT_EQ(face.falha("deu errado", "sem conexão"), 1);
  EXPECT_EQ(face.motivoDaFalha(), "deu errado");
  EXPECT_EQ(face.sair(1), 1);
  EXPECT_FALSE(face.comandosNoTerminal());
  EXPECT_EQ(saida.str(), "");
  EXPECT_EQ(erros.str(), "");
}

TEST_F(Console, falhaNomeiaOsDadosDoProduto) {
  FaceDoConsole face(false);
  usar(face, "a-fisco");
  face.falha("x");
  EXPECT_EQ(erros.str(),
            "\nERRO: x\nNada foi alterado no sistema (os dados em db e db-backup nunca são "
            "tocados).\n");
  erros.str("");
  // Naming another product replaces the first one's data text, so the parenthesis about db and
  // db-backup must be gone from the next failure.
  usar(face, "atarvo-impressor");
  face.falha("x");
  EXPECT_EQ(erros.str(), "\nERRO: x\nNada foi alterado no sistema.\n");
}

TEST_F(Console, lerLinhaTiraSoOFimDeLinhaEEspacos) {
  // Trailing spaces and carriage returns go, in whatever mix, but trimming stops at a tab: " \t
  // \r" ends as " \t". Leading spaces stay. The last line has no line feed and is still returned
  // whole; after it comes an empty string.
  digitar("  pasta com espaco \t \r\nsegunda  \r \nfinal sem fim");
  EXPECT_EQ(lerLinha(), "  pasta com espaco \t");
  EXPECT_EQ(lerLinha(), "segunda");
  EXPECT_EQ(lerLinha(), "final sem fim");
  EXPECT_EQ(lerLinha(), "");
}

TEST_F(Console, dizEscreveSoOTexto) {
  FaceDoConsole face;
  face.diz("Baixando", "Baixando o a-domia 1.0.0...", 0.5);
  // The step name and the fraction are not printed, and andamento adds nothing to the line diz
  // wrote.
  face.andamento("Baixando", "Baixando o a-domia 1.0.0...", 0.6);
  EXPECT_EQ(saida.str(), "Baixando o a-domia 1.0.0...\n");
}

// The log with every "[YYYY-MM-DD HH:MM:SS]" stamp replaced by a fixed
// pattern, and any other bracket left alone, so the rest compares exactly.
static std::string semHoras(const std::string& log) {
  const std::string modelo = "[dddd-dd-dd dd:dd:dd]";
  std::string r;
  for (size_t i = 0; i < log.size();) {
    // Fewer than 21 characters left cannot be a stamp, and this test also keeps log[i + k] inside
    // the string.
    bool carimbo = log.size() - i >= modelo.size();
    // A "d" in the pattern stands for one digit; other characters must match exactly. The first
    // mismatch ends the loop, and the character at i is then copied as it is.
    for (size_t k = 0; carimbo && k < modelo.size(); k++)
      carimbo = modelo[k] == 'd' ? std::isdigit(static_cast<unsigned char>(log[i + k])) != 0
                                 : log[i + k] == modelo[k];
    if (carimbo) {
      r += "[AAAA-MM-DD HH:MM:SS]";
      i += modelo.size();
    } else {
      r += log[i++];
    }
  }
  return r;
}

TEST_F(Console, registrarSoDepoisDeHaverLog) {
  fs::path pasta = fs::path(testing::TempDir()) / "registrar" / "instalador";
  // A log left by an earlier run would make the check for a missing folder fail.
  fs::remove_all(pasta.parent_path());
  FaceDoConsole face(false);
  face.registrar("antes");
  face.falha("antes também");
  EXPECT_FALSE(fs::exists(pasta));

  // From here on both registrar and falha add a stamped line, the latter with "ERRO: " in front.
  // The exact comparison also shows that the two earlier messages were not kept for later.
  face.usarLog(pasta / "instalador.log");
  face.registrar("== primeira");
  face.falha("deu errado");
  std::string log = lerArquivo(pasta / "instalador.log");
  EXPECT_EQ(semHoras(log), "[AAAA-MM-DD HH:MM:SS] == primeira\n[AAAA-MM-DD HH:MM:SS] ERRO: deu errado\n")
      << log;
}
