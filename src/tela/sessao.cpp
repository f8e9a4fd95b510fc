// The full-screen session: whether it may open, switching the terminal into
// key-at-a-time mode on the alternate screen, noticing resizes, and giving
// the terminal back, also from the handler of a signal that ends the run
// (which belongs to the signals' owner, above this layer).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "tela/cores.h"
#include "tela/tela.h"

namespace Tela {
namespace detalhe {

bool& ligada() {
  static bool flag = false;
  return flag;
}

termios& original() {
  static termios salvo{};
  return salvo;
}

}  // namespace detalhe

namespace {

const char ABRE[] = "\x1b[?1049h\x1b[?25l";
const char FECHA[] = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

// Set while the terminal is ours to give back: read by devolverTerminal
// in a signal handler, hence not ligada().
volatile sig_atomic_t aDevolver = 0;

// A resize only drops a byte into this pipe; the key reader wakes up on it
// and the dialog repaints at the new size. SIGWINCH ends nothing, so it
// stays here, apart from the signals that end the run.
int tamanhoMudou[2] = {-1, -1};
struct sigaction redimensionarAnterior;

void avisaTamanho(int) {
  int salvo = errno;
  ssize_t escritos = write(tamanhoMudou[1], "x", 1);  // a full pipe already says it
  (void)escritos;
  errno = salvo;
}

void acompanhaTamanho() {
  if (pipe2(tamanhoMudou, O_NONBLOCK | O_CLOEXEC) != 0) {
    tamanhoMudou[0] = tamanhoMudou[1] = -1;
    return;
  }
  struct sigaction nova {};
  nova.sa_handler = avisaTamanho;
  sigemptyset(&nova.sa_mask);
  nova.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &nova, &redimensionarAnterior);
}

void largaTamanho() {
  if (tamanhoMudou[0] < 0) return;
  sigaction(SIGWINCH, &redimensionarAnterior, nullptr);
  close(tamanhoMudou[0]);
  close(tamanhoMudou[1]);
  tamanhoMudou[0] = tamanhoMudou[1] = -1;
}

// While the session is on, std::cout gathers a whole screen and hands it to
// the terminal in one write when flushed: the terminal never shows a repaint
// half done (the C library's buffer would split it every kilobyte).
class Lote : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (c != EOF) pendente_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pendente_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    size_t feitos = 0;
    while (feitos < pendente_.size()) {
      ssize_t n = write(STDOUT_FILENO, pendente_.data() + feitos, pendente_.size() - feitos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // write errors are ignored
      feitos += static_cast<size_t>(n);
    }
    pendente_.clear();
    return 0;
  }

 private:
  std::string pendente_;
};

// Never destroyed: std::cout may still flush it while the program exits.
Lote& lote() {
  static Lote* l = new Lote;
  return *l;
}
std::streambuf* saidaAnterior = nullptr;

// Warnings written while the screen is on would land on the alternate
// screen and vanish with it; they are kept and shown when it closes.
std::stringbuf& avisosGuardados() {
  static std::stringbuf avisos;
  return avisos;
}
std::streambuf* errosAnteriores = nullptr;

bool definida(const char* nome) { return std::getenv(nome) != nullptr; }

}  // namespace

namespace detalhe {

int avisoDeTamanho() { return tamanhoMudou[0]; }

void descartaDigitadas() {
  if (ligada()) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Only async-signal-safe calls: write, tcsetattr. Ctrl-C, kill and a closed
// terminal window must not leave the shell in no-echo mode on the
// alternate screen.
void devolverTerminal() {
  if (!aDevolver) return;
  aDevolver = 0;
  int salvo = errno;
  ssize_t escritos = write(STDOUT_FILENO, FECHA, sizeof FECHA - 1);
  (void)escritos;
  tcsetattr(STDIN_FILENO, TCSANOW, &original());
  errno = salvo;
}

}  // namespace detalhe

bool podeAbrir(bool interativo, bool soConsole, bool soVerificar) {
  if (!interativo || soConsole || soVerificar) return false;
  if (detalhe::ligada()) return false;
  if (definida("INSTALADOR_SEM_TELAS")) return false;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  bool remoto = definida("SSH_CONNECTION") || definida("SSH_TTY");
  return !remoto || definida("INSTALADOR_TELAS");
}

bool iniciar() {
  termios& salvo = detalhe::original();
  if (tcgetattr(STDIN_FILENO, &salvo) != 0) return false;
  termios modo = salvo;
  modo.c_lflag &= ~(ICANON | ECHO);
  modo.c_cc[VMIN] = 1;
  modo.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modo) != 0) return false;
  detalhe::ligada() = true;
  aDevolver = 1;
  const char* semCor = std::getenv("NO_COLOR");
  if (semCor && *semCor) detalhe::semCores();
  acompanhaTamanho();
  // What the console face printed so far reaches the terminal first.
  std::cout << std::flush;
  std::fflush(stdout);
  saidaAnterior = std::cout.rdbuf(&lote());
  errosAnteriores = std::cerr.rdbuf(&avisosGuardados());
  std::cout << ABRE << std::flush;
  return true;
}

void terminar() {
  if (!detalhe::ligada()) return;
  std::cout << FECHA << std::flush;
  std::cout.rdbuf(saidaAnterior);
  std::cerr.rdbuf(errosAnteriores);
  std::cerr << avisosGuardados().str() << std::flush;
  avisosGuardados().str("");
  tcsetattr(STDIN_FILENO, TCSANOW, &detalhe::original());
  detalhe::ligada() = false;
  aDevolver = 0;
  largaTamanho();
}

}  // namespace Tela
