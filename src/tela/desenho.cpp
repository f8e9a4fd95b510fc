// Drawing primitives. Each one composes its whole output in one string and
// writes it once; only the dialogs flush.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "tela/cores.h"
#include "tela/tela.h"

namespace Tela {

using detalhe::AZUL;
using detalhe::CINZA;
using detalhe::colunas;
using detalhe::DESTAQUE;
using detalhe::SOMBRA;
using detalhe::VERMELHO;
using detalhe::corta;
using detalhe::preenche;
using detalhe::vai;

namespace {

std::string repete(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

}  // namespace

namespace detalhe {

bool tamanho(int& linhas, int& colunas) {
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0) return false;
  linhas = w.ws_row;
  colunas = w.ws_col;
  return true;
}

Tamanho tamanhoOuPadrao() {
  Tamanho t;
  tamanho(t.linhas, t.colunas);
  return t;
}

std::string vai(int linha, int coluna) {
  return "\x1b[" + std::to_string(linha) + ";" + std::to_string(coluna) + "H";
}

}  // namespace detalhe

void fundo(const std::string& titulo, const std::string& rodape) {
  const auto [R, C] = detalhe::tamanhoOuPadrao();
  int W = std::max(0, C - 2);  // a 1-column screen would otherwise get the whole title
  std::string s = AZUL;
  s += "\x1b[2J";
  s += vai(1, 1) + " " + preenche(titulo, W);
  s += vai(2, 2) + repete("─", W);
  s += vai(R, 2) + preenche(rodape, W);
  std::cout << s;
}

Quadro quadro(int altura, int largura, const std::string& titulo) {
  const auto [R, C] = detalhe::tamanhoOuPadrao();
  // Narrower than 2 there would be no room for the two corners.
  int w = std::max(2, std::min(largura, C - 4));
  int h, topo;
  if (altura > R - 4) {
    h = R - 4;
    topo = 3;
  } else {
    h = altura;
    topo = R - h > 7 ? (R - h) / 2 : 3;
  }
  int esquerda = C - w > 5 ? (C - w) / 2 : 2;

  std::string s;
  for (int i = 1; i <= h; i++) s += SOMBRA + vai(topo + i, esquerda + w) + "  ";
  s += SOMBRA + vai(topo + h, esquerda + 2) + std::string(w, ' ');
  s += CINZA + vai(topo, esquerda) + "┌" + repete("─", w - 2) + "┐";
  for (int r = topo + 1; r <= topo + h - 2; r++)
    s += vai(r, esquerda) + "│" + std::string(w - 2, ' ') + "│";
  s += vai(topo + h - 1, esquerda) + "└" + repete("─", w - 2) + "┘";
  if (!titulo.empty()) {
    // max: in a frame under 6 columns a negative count would keep the whole title.
    std::string t = " " + corta(titulo, std::max(0, w - 6)) + " ";
    s += VERMELHO + vai(topo, esquerda + (w - colunas(t)) / 2) + t;
  }
  std::cout << s;
  return Quadro{topo, esquerda, h, w};
}

int texto(const Quadro& q, int linha, const std::vector<std::string>& linhas) {
  std::string s = CINZA;
  int i = linha;
  int largura = std::max(0, q.largura - 4);
  for (const std::string& l : linhas) {
    if (i >= q.altura - 1) break;
    s += vai(q.linha + i, q.coluna + 2) + preenche(l, largura);
    i++;
  }
  std::cout << s;
  return i;
}

void botoes(const Quadro& q, int linha, const std::vector<std::string>& rotulos, int selecionado,
            bool ativo) {
  int n = static_cast<int>(rotulos.size());
  int total = 0;
  for (const std::string& r : rotulos) total += colunas(r) + 4;
  total += 4 * (n - 1);
  int cabe = std::max(0, q.largura - 4);
  std::vector<std::string> textos;
  int espaco = 4;
  if (total <= cabe) {
    for (const std::string& r : rotulos) textos.push_back("< " + r + " >");
  } else {
    // Too narrow for them all: each gets an equal share with its label
    // shortened, so that every button stays inside the frame and none can
    // be selected unseen.
    espaco = 1;
    int cada = n > 0 ? (cabe - (n - 1)) / n : 0;
    for (const std::string& r : rotulos) {
      if (cada >= 5)
        textos.push_back("< " + corta(r, cada - 4) + " >");
      else if (cada >= 3)
        textos.push_back("<" + corta(r, cada - 2) + ">");
      else
        textos.push_back(corta(r, std::max(0, cada)));
    }
    total = 0;
    for (const std::string& t : textos) total += colunas(t);
    total += espaco * (n - 1);
  }
  int a = q.largura - total;
  int coluna = a > 5 ? q.coluna + a / 2 : q.coluna + 2;

  std::string s;
  for (int i = 0; i < n; i++) {
    bool destaque = ativo && selecionado == i;
    s += destaque ? DESTAQUE : CINZA;
    s += vai(q.linha + linha, coluna) + textos[static_cast<size_t>(i)];
    coluna += colunas(textos[static_cast<size_t>(i)]) + espaco;
  }
  std::cout << s;
}

}  // namespace Tela
