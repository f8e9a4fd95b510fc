// The full-screen session: whether it may open, switching the terminal into
// key-at-a-time mode on the alternate screen, and giving the terminal back,
// also when the program is interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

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

const char* const ABRE = "\e[?1049h\e[?25l";
const char* const FECHA = "\e[0m\e[2J\e[?25h\e[?1049l";

// Ctrl-C, kill and a closed terminal window must not leave the shell in
// no-echo mode on the alternate screen.
const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction anteriores[3];
bool capturado[3];

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
void devolveTerminal(int sinal) {
  ssize_t escritos = write(STDOUT_FILENO, FECHA, std::strlen(FECHA));
  (void)escritos;
  tcsetattr(STDIN_FILENO, TCSANOW, &detalhe::original());
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  sigaction(sinal, &padrao, nullptr);
  // Still blocked inside the handler: delivered with the default action
  // as soon as the handler returns, so the exit status tells the signal.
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

bool definida(const char* nome) { return std::getenv(nome) != nullptr; }

}  // namespace

bool podeAbrir(bool interativo, bool texto, bool soVerificar) {
  if (!interativo || texto || soVerificar) return false;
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
  capturaSinais();
  std::cout << ABRE << std::flush;
  return true;
}

void terminar() {
  if (!detalhe::ligada()) return;
  std::cout << FECHA << std::flush;
  tcsetattr(STDIN_FILENO, TCSANOW, &detalhe::original());
  detalhe::ligada() = false;
  soltaSinais();
}

}  // namespace Tela
