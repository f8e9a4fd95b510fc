// The full-screen session: whether it may open, switching the terminal into
// key-at-a-time mode on the alternate screen, noticing resizes, and giving
// the terminal back, also when the program is interrupted.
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

// Ctrl-C, kill and a closed terminal window must not leave the shell in
// no-echo mode on the alternate screen.
const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction anteriores[3];
bool capturado[3];

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
void devolveTerminal(int sinal) {
  ssize_t escritos = write(STDOUT_FILENO, FECHA, sizeof FECHA - 1);
  (void)escritos;
  tcsetattr(STDIN_FILENO, TCSANOW, &detalhe::original());
  // Still blocked inside the handler: delivered to what was there before
  // the screen opened (the default action, or the program's own clean-up)
  // as soon as this handler returns.
  for (int i = 0; i < 3; i++)
    if (SINAIS[i] == sinal) sigaction(sinal, &anteriores[i], nullptr);
  raise(sinal);
}

void capturaSinais() {
  struct sigaction nova {};
  nova.sa_handler = devolveTerminal;
  sigemptyset(&nova.sa_mask);
  for (int s : SINAIS) sigaddset(&nova.sa_mask, s);
  for (int i = 0; i < 3; i++) {
    capturado[i] = false;
    if (sigaction(SINAIS[i], nullptr, &anteriores[i]) != 0) continue;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (anteriores[i].sa_handler == SIG_IGN) continue;
    capturado[i] = sigaction(SINAIS[i], &nova, nullptr) == 0;
  }
}

void soltaSinais() {
  for (int i = 0; i < 3; i++)
    if (capturado[i]) sigaction(SINAIS[i], &anteriores[i], nullptr);
}

// A resize only drops a byte into this pipe; the key reader wakes up on it
// and the dialog repaints at the new size.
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
  const char* semCor = std::getenv("NO_COLOR");
  if (semCor && *semCor) detalhe::semCores();
  capturaSinais();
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
  soltaSinais();
  largaTamanho();
}

}  // namespace Tela
