#include "comum/versao.h"

// Strict form: digits and exactly two dots, every group non-empty and
// within int range (sscanf would accept signs, spaces and overflow).
bool versaoValida(const std::string& texto, int numeros[3]) {
  int lidos[3];
  size_t i = 0;
  for (int g = 0; g < 3; g++) {
    if (g > 0) {
      if (i >= texto.size() || texto[i] != '.') return false;
      i++;
    }
    size_t inicio = i;
    long long valor = 0;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
      valor = valor * 10 + (texto[i] - '0');
      if (valor > 2147483647LL) return false;
      i++;
    }
    if (i == inicio) return false;
    lidos[g] = static_cast<int>(valor);
  }
  if (i != texto.size()) return false;
  for (int g = 0; g < 3; g++) numeros[g] = lidos[g];
  return true;
}

int compararVersoes(const int a[3], const int b[3]) {
  for (int g = 0; g < 3; g++)
    if (a[g] != b[g]) return a[g] < b[g] ? -1 : 1;
  return 0;
}
