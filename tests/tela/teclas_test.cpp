// Keys decoded from real bytes: standard input is a pseudo-terminal in the
// session's mode (no canonical mode, no echo, reads return after one byte).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "tela/tela.h"
#include "tela/terminal.h"

using Tela::detalhe::lerTecla;
using Tela::detalhe::Tecla;

namespace {

// Feeds raw bytes to lerTecla through a pseudo-terminal placed on standard input and checks the
// keys it decodes, how long a lone escape takes and what the end of input gives. The constructor
// swaps descriptor 0 and the destructor puts the old one back, so a Pty must live for as long as
// its keys are being read. Bytes have to be typed before lerTecla is called, because a read waits
// for the first one.
class Pty {
 public:
  Pty() {
    mestre_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The other side can't be opened until it has been granted and unlocked.
    grantpt(mestre_);
    unlockpt(mestre_);
    int escravo = open(ptsname(mestre_), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(escravo, &t);
    // In canonical mode the terminal would hold bytes back until a line end and act on 0x7f and
    // 0x04 itself instead of delivering them.
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(escravo, TCSANOW, &t);
    // The old standard input must be duplicated before dup2 replaces it, or the destructor would
    // have nothing to restore.
    salvo_ = dup(STDIN_FILENO);
    dup2(escravo, STDIN_FILENO);
    close(escravo);
  }
  ~Pty() {
    dup2(salvo_, STDIN_FILENO);
    close(salvo_);
    fecha();
  }
  void digita(const std::string& bytes) {
    ssize_t n = write(mestre_, bytes.data(), bytes.size());
    (void)n;
  }
  // Like closing the terminal window.
  void fecha() {
    // The check lets the destructor call this again after a test has already closed the terminal.
    if (mestre_ >= 0) close(mestre_);
    mestre_ = -1;
  }

 private:
  int mestre_ = -1, salvo_ = -1;
};

// texto is expected to be empty for every tipo except caractere.
struct Esperada {
  Tecla::Tipo tipo;
  std::string texto;
};

std::string nome(Tecla::Tipo t) {
  // Indexed by the enum's value, so the names must keep the order of Tecla::Tipo and a new tipo
  // needs its name at the same position.
  const char* nomes[] = {"nenhuma", "cima",   "baixo",   "esquerda", "direita", "enter",    "esc",
                         "tab",     "apagar", "excluir", "inicio",   "fim",     "caractere"};
  return nomes[t];
}

double segundos(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
}

}  // namespace

TEST(Teclas, decodificaOsBytesDoTerminal) {
  struct {
    std::string bytes;
    std::vector<Esperada> teclas;
  } casos[] = {
      {"a", {{Tecla::caractere, "a"}}},
      {" ~", {{Tecla::caractere, " "}, {Tecla::caractere, "~"}}},
      {"\xC3\xA9", {{Tecla::caractere, "é"}}},
      {"─", {{Tecla::caractere, "─"}}},
      {"\xF0\x9F\x98\x80", {{Tecla::caractere, "\xF0\x9F\x98\x80"}}},
      {"\xA9z", {{Tecla::caractere, "\xA9"}, {Tecla::caractere, "z"}}},  // not validated
      {"\x01\x04\x1f", {{Tecla::nenhuma, ""}, {Tecla::nenhuma, ""}, {Tecla::nenhuma, ""}}},
      {"\x7f\x08", {{Tecla::apagar, ""}, {Tecla::apagar, ""}}},
      {"\t", {{Tecla::tab, ""}}},
      {"\r\n", {{Tecla::enter, ""}, {Tecla::enter, ""}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {{Tecla::cima, ""}, {Tecla::baixo, ""}, {Tecla::direita, ""}, {Tecla::esquerda, ""}}},
      {"\x1bOA\x1bOD", {{Tecla::cima, ""}, {Tecla::esquerda, ""}}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~",
       {{Tecla::inicio, ""}, {Tecla::inicio, ""}, {Tecla::inicio, ""}, {Tecla::inicio, ""}}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~",
       {{Tecla::fim, ""}, {Tecla::fim, ""}, {Tecla::fim, ""}, {Tecla::fim, ""}}},
      {"\x1b[3~", {{Tecla::excluir, ""}}},
      {"\x1b[5~", {{Tecla::nenhuma, ""}, {Tecla::caractere, "~"}}},
      {"\x1b[1;5C", {{Tecla::inicio, ""}, {Tecla::caractere, "5"}, {Tecla::caractere, "C"}}},
      {"\x1bxy", {{Tecla::esc, ""}, {Tecla::caractere, "y"}}},  // the "x" is lost
  };
  for (const auto& c : casos) {
    // A new terminal for each case keeps bytes left unread by one case out of the next.
    Pty pty;
    pty.digita(c.bytes);
    // Only as many keys are read as the case lists. In "\x1b[1;5C" the ";" is swallowed with the
    // home key, so "5" and "C" arrive as typed characters.
    for (size_t i = 0; i < c.teclas.size(); i++) {
      Tecla t = lerTecla();
      EXPECT_EQ(nome(t.tipo), nome(c.teclas[i].tipo))
          << testing::PrintToString(c.bytes) << " #" << i;
      EXPECT_EQ(t.texto, c.teclas[i].texto) << testing::PrintToString(c.bytes) << " #" << i;
    }
  }
}

TEST(Teclas, escSozinhoDepoisDeUmDecimoDeSegundo) {
  Pty pty;
  pty.digita("\x1b");
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(nome(lerTecla().tipo), "esc");
  // The lower bound shows that the call waited for the rest of a sequence; the upper one is loose
  // so that a busy machine doesn't fail the test.
  EXPECT_GE(segundos(inicio), 0.05);
  EXPECT_LT(segundos(inicio), 5.0);

  // The session's read mode is back: one byte, no timeout.
  termios t;
  // If a timeout stayed set, a read on an idle terminal would come back with no byte.
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &t), 0);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  pty.digita("\x1b[");
  EXPECT_EQ(nome(lerTecla().tipo), "nenhuma");  // a sequence cut short
  // Typed only after the cut sequence was given up, so "q" must come out as a key of its own and
  // not as the sequence's end.
  pty.digita("q");
  Tecla q = lerTecla();
  EXPECT_EQ(nome(q.tipo), "caractere");
  EXPECT_EQ(q.texto, "q");
}

TEST(Teclas, fimDaEntradaEEsc) {
  {
    Pty pty;
    pty.fecha();  // the terminal went away
    // End of input reads as esc, which is why dialogs cancel when their input runs out.
    EXPECT_EQ(nome(lerTecla().tipo), "esc");
  }
  Tecla t, u;
  naTela(0, 0, "", [&] { t = lerTecla(); });
  EXPECT_EQ(nome(t.tipo), "esc");
  // A character cut short by the end of input keeps the bytes that came.
  naTela(0, 0, "\xE2\x94", [&] {
    // 0xE2 opens a three-byte character but only two bytes exist. The first call returns both, and
    // the second finds the end.
    t = lerTecla();
    u = lerTecla();
  });
  EXPECT_EQ(nome(t.tipo), "caractere");
  EXPECT_EQ(t.texto, "\xE2\x94");
  EXPECT_EQ(nome(u.tipo), "esc");
}
