// Measuring, cutting and wrapping text for the full-screen face. No locale,
// no width table: each UTF-8 character (a byte that is not a continuation
// byte) is one column.
#include "tela/tela.h"

namespace Tela {
namespace detalhe {

static bool continuacao(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int colunas(const std::string& s) {
  int n = 0;
  for (char c : s)
    if (!continuacao(c)) n++;
  return n;
}

std::string corta(const std::string& s, int n) {
  int contados = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (continuacao(s[i])) continue;
    if (contados == n) return s.substr(0, i);
    contados++;
  }
  return s;
}

std::string preenche(const std::string& s, int n) {
  std::string t = corta(s, n);
  int falta = n - colunas(t);
  if (falta > 0) t.append(falta, ' ');
  return t;
}

// Pieces between every occurrence of the separator, empty ones included.
static std::vector<std::string> separa(const std::string& s, char separador) {
  std::vector<std::string> pedacos;
  size_t inicio = 0;
  for (;;) {
    size_t fim = s.find(separador, inicio);
    if (fim == std::string::npos) break;
    pedacos.push_back(s.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  pedacos.push_back(s.substr(inicio));
  return pedacos;
}

std::vector<std::string> quebra(const std::string& s, int largura) {
  // Below one column the long-word cutting could never make progress.
  if (largura < 1) largura = 1;
  std::vector<std::string> linhas;
  for (const std::string& paragrafo : separa(s, '\n')) {
    std::string atual;
    for (std::string palavra : separa(paragrafo, ' ')) {
      std::string tentativa = atual.empty() ? palavra : atual + " " + palavra;
      if (colunas(tentativa) <= largura) {
        atual = tentativa;
        continue;
      }
      if (!atual.empty()) linhas.push_back(atual);
      while (colunas(palavra) > largura) {
        std::string pedaco = corta(palavra, largura);
        linhas.push_back(pedaco);
        palavra.erase(0, pedaco.size());
      }
      atual = palavra;
    }
    linhas.push_back(atual);
  }
  return linhas;
}

}  // namespace detalhe
}  // namespace Tela
