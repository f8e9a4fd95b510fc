#include "canal/comandos.h"

#include <cstdlib>

#include "comum/console.h"

int rodar(const std::vector<std::string>& argumentos, bool silencioso) {
  std::string linha;
  for (const std::string& a : argumentos) {
    if (!linha.empty()) linha += ' ';
    linha += aspas(a);
  }
  if (silencioso) linha += " >/dev/null 2>&1";
  return std::system(linha.c_str());
}

int conferirFerramentas() {
  if (rodar({"curl", "--version"}, true) != 0)
    return falha("não achei o programa 'curl' (necessário para baixar). Instale o curl e tente de novo.");
  if (rodar({"tar", "--version"}, true) != 0)
    return falha("não achei o programa 'tar' (necessário para abrir o pacote). Instale o tar e tente de novo.");
  return CONTINUA;
}
