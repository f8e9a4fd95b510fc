// The five dialogs. The interactive ones repaint the whole screen before
// every key they read and after a resize; nothing is updated in place. A
// key counts only for the dialog on screen: what was typed before it
// showed is dropped.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "tela/cores.h"
#include "tela/tela.h"

namespace Tela {

using detalhe::colunas;
using detalhe::corta;
using detalhe::descartaDigitadas;
using detalhe::lerTecla;
using detalhe::preenche;
using detalhe::quebra;
using detalhe::Tecla;
using detalhe::vai;

namespace {

const char* const RODAPE_ESCOLHA = "←→ escolhe   Enter confirma   Esc cancela";
const char* const RODAPE_MENU = "↑↓ escolhe   Enter confirma   Esc cancela";
const char* const RODAPE_EDITAR = "Digite a pasta   ←→ move   Enter confirma   Esc volta";
const char* const RODAPE_ANDAMENTO = "Aguarde...";

// The frame keeps its full width while the screen has room for it and its
// shadow; on narrower screens it takes all but four columns.
int larguraDoQuadro(int cheia, int colunas) {
  return colunas >= cheia + 4 ? cheia : std::max(2, colunas - 4);
}

// Wrapped lines fill the frame's text area exactly.
std::vector<std::string> quebraPara(const std::string& mensagem, int largura) {
  return quebra(mensagem, std::max(1, largura - 4));
}

// Controls sit on fixed rows above the frame's bottom border. When a short
// terminal clamps the frame, the message gives way so they stay inside it.
std::vector<std::string> primeiras(const std::vector<std::string>& linhas, int n) {
  n = std::max(0, std::min(n, static_cast<int>(linhas.size())));
  return std::vector<std::string>(linhas.begin(), linhas.begin() + n);
}

int altura(const std::vector<std::string>& linhas, int extra) {
  return static_cast<int>(linhas.size()) + extra;
}

bool continuacao(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t anterior(const std::string& s, size_t i) {
  if (i > 0) i--;
  while (i > 0 && continuacao(s[i])) i--;
  return i;
}

size_t seguinte(const std::string& s, size_t i) {
  if (i < s.size()) i++;
  while (i < s.size() && continuacao(s[i])) i++;
  return i;
}

// The text field, scrolled so that the edit position is always visible;
// the terminal's own cursor marks it.
void campo(const Quadro& q, int linha, const std::string& valor, size_t cursor) {
  int largura = std::max(1, q.largura - 6);
  int p = colunas(valor.substr(0, cursor));
  int pula = std::max(0, p - (largura - 1));
  std::string visivel = valor.substr(corta(valor, pula).size());
  std::string s = detalhe::CAMPO + vai(linha, q.coluna + 3) + preenche(visivel, largura);
  s += "\x1b[?25h" + vai(linha, q.coluna + 3 + p - pula);
  std::cout << s;
}

void barra(const Quadro& q, int linha, double fracao) {
  double f = std::min(fracao, 1.0);
  int celulas = std::max(0, q.largura - 12);
  // f is never negative here, so the conversion rounds like floor(x + 0.5).
  int cheias = static_cast<int>(celulas * f + 0.5);
  std::string b;
  for (int i = 0; i < celulas; i++) b += i < cheias ? "█" : "░";
  char porcento[16];
  std::snprintf(porcento, sizeof porcento, " %3d%%", static_cast<int>(f * 100 + 0.5));
  b += porcento;
  std::cout << detalhe::CINZA + vai(linha, q.coluna + 3) + corta(b, std::max(0, q.largura - 6));
}

}  // namespace

int pergunta(const std::string& tituloTela, const std::string& tituloQuadro,
             const std::string& mensagem, const std::vector<std::string>& rotulos, int inicial) {
  int n = static_cast<int>(rotulos.size());
  int s = inicial;
  descartaDigitadas();
  for (;;) {
    // Measured at every repaint: a dialog opened narrow grows with the window.
    const detalhe::Tamanho tela = detalhe::tamanhoOuPadrao();
    int largura = larguraDoQuadro(76, tela.colunas);
    std::vector<std::string> linhas = quebraPara(mensagem, largura);
    int h = std::min(altura(linhas, 6), tela.linhas - 4);
    fundo(tituloTela, RODAPE_ESCOLHA);
    Quadro q = quadro(h, largura, tituloQuadro);
    texto(q, 2, primeiras(linhas, q.altura - 6));
    botoes(q, q.altura - 2, rotulos, s, true);
    std::cout << std::flush;
    switch (lerTecla().tipo) {
      case Tecla::cima:
      case Tecla::esquerda: s = (s + n - 1) % n; break;
      case Tecla::baixo:
      case Tecla::direita:
      case Tecla::tab: s = (s + 1) % n; break;
      case Tecla::enter: return s;
      case Tecla::esc: return -1;
      default: break;
    }
  }
}

void aviso(const std::string& tituloTela, const std::string& tituloQuadro,
           const std::string& mensagem, const std::string& botao) {
  pergunta(tituloTela, tituloQuadro, mensagem, {botao}, 0);
}

int menu(const std::string& tituloTela, const std::string& tituloQuadro,
         const std::string& mensagem,
         const std::vector<std::pair<std::string, std::string>>& opcoes, int inicial) {
  std::vector<ItemDoMenu> itens;
  for (const auto& [nome, rotulo] : opcoes) itens.push_back({nome, rotulo, "", ""});
  return menuDeItens(tituloTela, tituloQuadro, mensagem, itens, inicial);
}

int menuDeItens(const std::string& tituloTela, const std::string& tituloQuadro,
                const std::string& mensagem, const std::vector<ItemDoMenu>& itens, int inicial) {
  int n = static_cast<int>(itens.size());
  int larguraNome = 0;
  for (const ItemDoMenu& i : itens) larguraNome = std::max(larguraNome, colunas(i.nome));
  int s = inicial;
  descartaDigitadas();
  for (;;) {
    int largura = larguraDoQuadro(76, detalhe::tamanhoOuPadrao().colunas);
    int cabe = std::max(0, largura - 4);
    std::vector<std::string> linhas = quebraPara(mensagem, largura);
    std::vector<std::string> textos;
    std::vector<std::string> pasta;  // the selected line's folder, when its line is cut
    for (int k = 0; k < n; k++) {
      const ItemDoMenu& i = itens[k];
      std::string linha = "  " + preenche(i.nome, larguraNome) + "   " + i.rotulo;
      bool cortada = colunas(linha) > cabe;
      // The folder at the end of the line gives way first; when the rest
      // does not fit either, the short form puts the action first.
      std::string sufixo = "  (" + i.pasta + ")";
      bool pastaNoFim = !i.pasta.empty() && linha.size() > sufixo.size() &&
                        linha.compare(linha.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
      bool semPastaCabe =
          pastaNoFim && colunas(linha.substr(0, linha.size() - sufixo.size())) <= cabe;
      if (cortada && !semPastaCabe && !i.curto.empty()) linha = "  " + i.curto;
      if (cortada && k == s && !i.pasta.empty()) pasta = quebra(i.pasta, std::max(1, cabe - 2));
      textos.push_back(linha);
    }
    fundo(tituloTela, RODAPE_MENU);
    int extra = pasta.empty() ? 0 : static_cast<int>(pasta.size());
    Quadro q = quadro(altura(linhas, n + 5 + extra), largura, tituloQuadro);
    // A short frame drops message lines first, then shows only the part of
    // the list around the selection, keeping one line of it for the folder.
    extra = std::min(extra, std::max(0, q.altura - 6));
    int visiveis = std::min(n, std::max(0, q.altura - 5 - extra));
    int r = texto(q, 2, primeiras(linhas, q.altura - 5 - visiveis - extra));
    int primeira = std::max(0, s - visiveis + 1);
    std::string lista;
    for (int k = primeira; k < primeira + visiveis && k < n; k++) {
      lista += k == s ? detalhe::DESTAQUE : detalhe::CINZA;
      lista += vai(q.linha + r + 1 + k - primeira, q.coluna + 2) + preenche(textos[k], cabe);
    }
    lista += detalhe::CINZA;
    for (int j = 0; j < extra; j++)
      lista += vai(q.linha + r + 1 + visiveis + j, q.coluna + 2) + preenche("  " + pasta[j], cabe);
    std::cout << lista << std::flush;
    switch (lerTecla().tipo) {
      case Tecla::cima: s = (s + n - 1) % n; break;
      case Tecla::baixo:
      case Tecla::tab: s = (s + 1) % n; break;
      case Tecla::enter: return s;
      case Tecla::esc: return -1;
      default: break;
    }
  }
}

bool editar(const std::string& tituloTela, const std::string& tituloQuadro,
            const std::string& mensagem, std::string& valor) {
  std::string atual = valor;
  size_t cursor = atual.size();
  descartaDigitadas();
  for (;;) {
    int largura = larguraDoQuadro(76, detalhe::tamanhoOuPadrao().colunas);
    std::vector<std::string> linhas = quebraPara(mensagem, largura);
    fundo(tituloTela, RODAPE_EDITAR);
    Quadro q = quadro(altura(linhas, 6), largura, tituloQuadro);
    texto(q, 2, primeiras(linhas, q.altura - 6));
    campo(q, q.linha + q.altura - 3, atual, cursor);
    std::cout << std::flush;
    Tecla t = lerTecla();
    std::cout << "\x1b[?25l";
    switch (t.tipo) {
      case Tecla::esquerda: cursor = anterior(atual, cursor); break;
      case Tecla::direita: cursor = seguinte(atual, cursor); break;
      case Tecla::inicio: cursor = 0; break;
      case Tecla::fim: cursor = atual.size(); break;
      case Tecla::apagar:
        if (cursor > 0) {
          size_t inicio = anterior(atual, cursor);
          atual.erase(inicio, cursor - inicio);
          cursor = inicio;
        }
        break;
      case Tecla::excluir: atual.erase(cursor, seguinte(atual, cursor) - cursor); break;
      case Tecla::caractere:
        atual.insert(cursor, t.texto);
        cursor += t.texto.size();
        break;
      case Tecla::enter: valor = atual; return true;
      case Tecla::esc: return false;
      default: break;
    }
  }
}

void andamento(const std::string& tituloTela, const std::string& tituloQuadro,
               const std::string& mensagem, double fracao, const char* rodape) {
  int largura = larguraDoQuadro(70, detalhe::tamanhoOuPadrao().colunas);
  std::vector<std::string> linhas = quebraPara(mensagem, largura);
  bool comBarra = fracao >= 0;  // false for NaN as well
  int extra = comBarra ? 6 : 4;
  fundo(tituloTela, rodape ? rodape : RODAPE_ANDAMENTO);
  Quadro q = quadro(altura(linhas, extra), largura, tituloQuadro);
  texto(q, 2, primeiras(linhas, q.altura - extra));
  if (comBarra) barra(q, q.linha + q.altura - 3, fracao);
  std::cout << std::flush;
}

}  // namespace Tela
