#include "transacao/diario.h"

#include <sstream>

#include "comum/texto.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

void abrirDiario(const Instalacao& i, const Diario& d, std::error_code& erro) {
  gravarDuravel(i.diario(), "anterior=" + d.anterior + "\nnova=" + d.nova + "\n", erro);
}

std::optional<Diario> lerDiario(const Instalacao& i) {
  std::error_code erro;
  if (!fs::exists(fs::symlink_status(i.diario(), erro))) return {};
  Diario d;
  std::istringstream linhas(lerArquivo(i.diario()));
  for (std::string linha; std::getline(linhas, linha);) {
    if (linha.rfind("anterior=", 0) == 0) d.anterior = linha.substr(9);
    if (linha.rfind("nova=", 0) == 0) d.nova = linha.substr(5);
  }
  return d;
}

void fecharDiario(const Instalacao& i, std::error_code& erro) {
  fs::remove(i.diario(), erro);
  if (!erro) sincronizar(i.pasta, erro);
}
