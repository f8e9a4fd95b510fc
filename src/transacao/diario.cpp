#include "transacao/diario.h"

#include <sstream>

#include "comum/versao.h"
#include "comum/console.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "transacao/aplicacao.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

namespace {

fs::path arquivoDoDiario(const fs::path& pastaDoInstalador) {
  return pastaDoInstalador / "atualizacao-em-andamento.txt";
}

// The version file as it was: the old version, or none when the
// installation had no valid one.
void voltarVersao(const fs::path& pastaDoInstalador, const Diario& d, std::error_code& erro) {
  fs::path versao = pastaDoInstalador / "versao.txt";
  int numeros[3];
  if (versaoValida(d.anterior, numeros)) return gravarDuravel(versao, d.anterior + "\n", erro);
  if (aparado(lerArquivo(versao)) == d.nova) fs::remove(versao, erro);
}

int relatarQueNaoVoltou(const fs::path& copia, const Diario& d, int naoVoltaram,
                        const std::error_code& erro) {
  std::string texto = "Uma atualização anterior foi interrompida e a versão " + d.anterior +
                      " não voltou por inteiro: ";
  texto += naoVoltaram > 0 ? std::to_string(naoVoltaram) + " arquivo(s) não voltaram."
                           : "versao.txt: " + erro.message() + ".";
  texto += " A cópia do programa anterior está em:\n  " + u8(copia) +
           "\nFale com o suporte da Quorbit.";
  registrar("ERRO: " + texto);
  return relatarAtencao(texto);
}

}  // namespace

void abrirDiario(const fs::path& pastaDoInstalador, const Diario& d, std::error_code& erro) {
  gravarDuravel(arquivoDoDiario(pastaDoInstalador),
                "anterior=" + d.anterior + "\nnova=" + d.nova + "\n", erro);
}

std::optional<Diario> lerDiario(const fs::path& pastaDoInstalador) {
  std::error_code erro;
  if (!fs::exists(fs::symlink_status(arquivoDoDiario(pastaDoInstalador), erro))) return {};
  Diario d;
  std::istringstream linhas(lerArquivo(arquivoDoDiario(pastaDoInstalador)));
  for (std::string linha; std::getline(linhas, linha);) {
    if (linha.rfind("anterior=", 0) == 0) d.anterior = linha.substr(9);
    if (linha.rfind("nova=", 0) == 0) d.nova = linha.substr(5);
  }
  return d;
}

void fecharDiario(const fs::path& pastaDoInstalador, std::error_code& erro) {
  fs::remove(arquivoDoDiario(pastaDoInstalador), erro);
  if (!erro) sincronizar(pastaDoInstalador, erro);
}

int recuperarAtualizacao(const fs::path& raiz, const fs::path& pastaDoInstalador,
                         const Produto& p) {
  std::optional<Diario> d = lerDiario(pastaDoInstalador);
  if (!d) return CONTINUA;
  g_log = pastaDoInstalador / "instalador.log";
  fs::path copia = raiz / "copias" / "programa-anterior";
  int naoVoltaram;
  std::error_code erro;
  {
    SinaisAdiados adiados;  // a restoration is never left half done
    naoVoltaram = voltarVersaoAnterior(copia, raiz, p);
    if (naoVoltaram == 0) voltarVersao(pastaDoInstalador, *d, erro);
    if (naoVoltaram == 0 && !erro) sincronizar(raiz, erro);
    if (naoVoltaram == 0 && !erro) fecharDiario(pastaDoInstalador, erro);
  }
  if (naoVoltaram > 0 || erro) return relatarQueNaoVoltou(copia, *d, naoVoltaram, erro);
  registrar("atualização interrompida: versão " + d->anterior + " restaurada");
  std::string frase =
      "Uma atualização anterior foi interrompida; a versão " + d->anterior + " foi restaurada.";
  // With the full screen on, it is shown when the screen closes.
  if (aberta())
    alertar(frase);
  else
    noConsole(frase + "\n");
  return CONTINUA;
}
