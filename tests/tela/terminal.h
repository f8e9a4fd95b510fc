#pragma once
// Test support for the full-screen face: standard output on a
// pseudo-terminal of a chosen size with std::cout captured, keys fed through
// standard input, and a small screen that replays the captured output.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tela/tela.h"

// Frames compare and print as their four numbers.
namespace Tela {
inline bool operator==(const Quadro& a, const Quadro& b) {
  return a.linha == b.linha && a.coluna == b.coluna && a.altura == b.altura &&
         a.largura == b.largura;
}
inline std::ostream& operator<<(std::ostream& o, const Quadro& q) {
  return o << "{" << q.linha << ", " << q.coluna << ", " << q.altura << ", " << q.largura << "}";
}
}  // namespace Tela

// While alive: the screen size seen on standard output is linhas x colunas
// (a pseudo-terminal), or unavailable when both are 0 (/dev/null).
class SaidaNoTerminal {
 public:
  SaidaNoTerminal(int linhas, int colunas) {
    salvo_ = dup(STDOUT_FILENO);
    int fd;
    if (linhas == 0 && colunas == 0) {
      fd = open("/dev/null", O_WRONLY);
    } else {
      mestre_ = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(mestre_);
      unlockpt(mestre_);
      fd = open(ptsname(mestre_), O_RDWR | O_NOCTTY);
      winsize w{};
      w.ws_row = static_cast<unsigned short>(linhas);
      w.ws_col = static_cast<unsigned short>(colunas);
      ioctl(fd, TIOCSWINSZ, &w);
    }
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~SaidaNoTerminal() {
    dup2(salvo_, STDOUT_FILENO);
    close(salvo_);
    if (mestre_ >= 0) close(mestre_);
  }

 private:
  int salvo_ = -1, mestre_ = -1;
};

// While alive: standard output as SaidaNoTerminal makes it, and what the
// program writes to std::cout kept in saida().
class Captura {
 public:
  Captura(int linhas, int colunas) : terminal_(linhas, colunas) {
    anterior_ = std::cout.rdbuf(saida_.rdbuf());
  }
  ~Captura() { std::cout.rdbuf(anterior_); }
  std::string saida() const { return saida_.str(); }

 private:
  SaidaNoTerminal terminal_;
  std::ostringstream saida_;
  std::streambuf* anterior_ = nullptr;
};

// While alive, standard input is a pipe holding these bytes and then ends.
class Teclado {
 public:
  explicit Teclado(const std::string& bytes) {
    salvo_ = dup(STDIN_FILENO);
    int p[2];
    if (pipe(p) != 0) return;
    ssize_t escritos = write(p[1], bytes.data(), bytes.size());
    (void)escritos;
    close(p[1]);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
  }
  ~Teclado() {
    dup2(salvo_, STDIN_FILENO);
    close(salvo_);
  }

 private:
  int salvo_ = -1;
};

// Runs desenho with standard output on a linhas x colunas pseudo-terminal
// (size unavailable when both are 0) and standard input holding teclas, then
// ending; returns what it wrote to std::cout. Assertions belong outside:
// while it runs, a failure message would go to the pseudo-terminal.
template <class Desenho>
std::string naTela(int linhas, int colunas, const std::string& teclas, Desenho desenho) {
  Captura cap(linhas, colunas);
  Teclado t(teclas);
  desenho();
  return cap.saida();
}

// Replays cursor moves, colours and erases onto a grid, the way a terminal
// would, and counts every character that lands outside the screen.
class Ecra {
 public:
  Ecra(int linhas, int colunas, const std::string& saida)
      : linhas_(linhas),
        colunas_(colunas),
        texto_(linhas, std::vector<std::string>(colunas, " ")),
        cor_(linhas, std::vector<std::string>(colunas, "")) {
    replay(saida);
  }
  // Row r (1-based) as text, trailing blanks kept.
  std::string linha(int r) const {
    std::string s;
    for (const std::string& c : texto_[r - 1]) s += c;
    return s;
  }
  // Columns c .. c + n - 1 of row r.
  std::string trecho(int r, int c, int n) const {
    std::string s;
    for (int i = c; i < c + n; i++) s += texto_[r - 1][i - 1];
    return s;
  }
  const std::string& cor(int r, int c) const { return cor_[r - 1][c - 1]; }
  int fora() const { return fora_; }
  bool cursorVisivel() const { return cursorVisivel_; }
  int cursorLinha() const { return r_; }
  int cursorColuna() const { return c_; }

 private:
  void replay(const std::string& s) {
    std::string cor;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        size_t f = i + 2;
        while (f < s.size() && !(s[f] >= 0x40 && s[f] <= 0x7E)) f++;
        std::string params = s.substr(i + 2, f - i - 2);
        char final = f < s.size() ? s[f] : 0;
        if (final == 'H') {
          r_ = std::stoi(params);
          c_ = std::stoi(params.substr(params.find(';') + 1));
        } else if (final == 'm') {
          cor = s.substr(i, f - i + 1);
        } else if (final == 'J') {
          for (auto& l : texto_) l.assign(colunas_, " ");
          for (auto& l : cor_) l.assign(colunas_, cor);
        } else if (params == "?25") {
          cursorVisivel_ = final == 'h';
        }
        i = f + 1;
        continue;
      }
      size_t fim = i + 1;
      while (fim < s.size() && (static_cast<unsigned char>(s[fim]) & 0xC0) == 0x80) fim++;
      if (r_ >= 1 && r_ <= linhas_ && c_ >= 1 && c_ <= colunas_) {
        texto_[r_ - 1][c_ - 1] = s.substr(i, fim - i);
        cor_[r_ - 1][c_ - 1] = cor;
      } else {
        fora_++;
      }
      c_++;
      i = fim;
    }
  }

  int linhas_, colunas_;
  std::vector<std::vector<std::string>> texto_, cor_;
  int r_ = 1, c_ = 1, fora_ = 0;
  bool cursorVisivel_ = true;
};

// Colours of the full-screen face.
const std::string AZUL = "\x1b[0;37;44m";
const std::string SOMBRA = "\x1b[0;40m";
const std::string CINZA = "\x1b[0;30;47m";
const std::string VERMELHO = "\x1b[0;31;47m";
const std::string DESTAQUE = "\x1b[0;1;37;44m";
const std::string CAMPO = "\x1b[0;37;40m";

// Key bytes as a terminal sends them.
const std::string DIREITA = "\x1b[C", ESQUERDA = "\x1b[D", CIMA = "\x1b[A", BAIXO = "\x1b[B";
const std::string INICIO = "\x1b[H", FIM = "\x1b[F", EXCLUIR = "\x1b[3~";
const std::string ENTER = "\r", ESC = "\x1b", TAB = "\t", APAGAR = "\x7f";
