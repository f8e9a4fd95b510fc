#include "canal/download.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

#include "canal/comandos.h"
#include "comum/console.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

namespace {

uintmax_t tamanhoAtual(const fs::path& arquivo) {
  std::error_code erro;
  if (!fs::exists(arquivo, erro)) return 0;
  uintmax_t tamanho = fs::file_size(arquivo, erro);
  return erro ? 0 : tamanho;
}

int baixarNaTela(const Lancamento& l, const fs::path& arquivoPacote, const std::string& nome) {
  // A status of -1 is also what system() gives when no child could start,
  // so the end of the worker is told by its own flag.
  std::atomic<int> resultadoCurl{-1};
  std::atomic<bool> terminou{false};
  auto baixar = [&resultadoCurl, &terminou, &arquivoPacote, &url = l.url] {
    resultadoCurl.exchange(transferirPacote(url, arquivoPacote, true) ? 0 : 1);
    terminou.store(true);
  };
  std::thread trabalhador;
  try {
    trabalhador = std::thread(baixar);
  } catch (const std::system_error&) {  // no thread to spare: nothing was downloaded
    return falha("o download falhou. Confira a internet e tente de novo.");
  }

  const double total = l.tamanho > 0 ? l.tamanho : 1;
  const std::string texto = "Baixando o " + nome + " " + l.versaoPublicada + "...\n";
  while (!terminou.load()) {
    uintmax_t recebidos = tamanhoAtual(arquivoPacote);
    diz("Baixando", texto + textoDoAndamento(recebidos, total), recebidos / total);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  trabalhador.join();
  if (resultadoCurl.load() != 0)
    return falha("o download falhou. Confira a internet e tente de novo.");
  return CONTINUA;
}

int baixarNoConsole(const Lancamento& l, const fs::path& arquivoPacote) {
  std::cout << "\nBaixando " << l.arquivo << " ...\n" << std::flush;
  if (!transferirPacote(l.url, arquivoPacote, false)) return falha("o download falhou.");
  return CONTINUA;
}

}  // namespace

// The package address comes from the server (from any host under --teste):
// it goes to curl after --url, so that it can never be taken for an option.
bool transferirPacote(const std::string& url, const fs::path& arquivo, bool silencioso) {
  return rodar({"curl", "-fL", "--progress-bar", "--retry", "3", "--connect-timeout", "20", "-o",
                u8(arquivo), "--url", url},
               silencioso) == 0;
}

std::string textoDoAndamento(uintmax_t recebidos, double total) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f de %.1f MB", recebidos / 1048576.0, total / 1048576.0);
  return texto;
}

int baixarPacote(const Lancamento& l, const fs::path& arquivoPacote, const std::string& nome) {
  if (aberta()) return baixarNaTela(l, arquivoPacote, nome);
  return baixarNoConsole(l, arquivoPacote);
}
