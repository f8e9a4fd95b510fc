// Key input: one byte per read(2) on standard input, never through a
// buffered stream, so that nothing typed ahead is held back.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tela/tela.h"

namespace Tela {
namespace detalhe {

namespace {

// False on end of input or error; a signal that interrupts the wait is not an answer.
bool lerByte(unsigned char& b) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &b, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

Tecla de(Tecla::Tipo tipo) {
  Tecla t;
  t.tipo = tipo;
  return t;
}

Tecla decodificaSequencia() {
  unsigned char b;
  if (!lerByte(b) || (b != '[' && b != 'O')) return de(Tecla::esc);
  if (!lerByte(b)) return de(Tecla::nenhuma);
  switch (b) {
    case 'A': return de(Tecla::cima);
    case 'B': return de(Tecla::baixo);
    case 'C': return de(Tecla::direita);
    case 'D': return de(Tecla::esquerda);
    case 'H': return de(Tecla::inicio);
    case 'F': return de(Tecla::fim);
  }
  Tecla t = de(Tecla::nenhuma);
  if (b == '1' || b == '7') t.tipo = Tecla::inicio;
  if (b == '4' || b == '8') t.tipo = Tecla::fim;
  if (b == '3') t.tipo = Tecla::excluir;
  if (t.tipo != Tecla::nenhuma) lerByte(b);  // the closing "~" (or whatever stands there)
  return t;
}

// After ESC each further byte is awaited a tenth of a second at most, so a
// lone Esc is told apart from the start of an arrow key.
Tecla sequenciaDeEscape() {
  termios guardado;
  bool temModo = tcgetattr(STDIN_FILENO, &guardado) == 0;
  if (temModo) {
    termios breve = guardado;
    breve.c_cc[VMIN] = 0;
    breve.c_cc[VTIME] = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &breve);
  }
  Tecla t = decodificaSequencia();
  if (temModo) tcsetattr(STDIN_FILENO, TCSANOW, &guardado);
  return t;
}

// False when a resize came first: the pipe is emptied and no key is read.
bool esperaTecla() {
  int aviso = avisoDeTamanho();
  if (aviso < 0) return true;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {aviso, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR) return true;
  if (fds[0].revents) return true;
  char lixo[64];
  while (read(aviso, lixo, sizeof lixo) > 0) {
  }
  return false;
}

int bytesQueFaltam(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 1;
  if ((b & 0xF0) == 0xE0) return 2;
  if ((b & 0xF8) == 0xF0) return 3;
  return 0;
}

}  // namespace

Tecla lerTecla() {
  if (!esperaTecla()) return de(Tecla::nenhuma);
  unsigned char b;
  if (!lerByte(b)) return de(Tecla::esc);
  if (b == 8 || b == 127) return de(Tecla::apagar);
  if (b == 9) return de(Tecla::tab);
  if (b == 10 || b == 13) return de(Tecla::enter);
  if (b == 27) return sequenciaDeEscape();
  if (b < 32) return de(Tecla::nenhuma);

  Tecla t = de(Tecla::caractere);
  t.texto = std::string(1, static_cast<char>(b));
  for (int i = bytesQueFaltam(b); i > 0; i--) {
    unsigned char c;
    if (lerByte(c)) t.texto += static_cast<char>(c);
  }
  return t;
}

}  // namespace detalhe
}  // namespace Tela
