#include "canal/consulta.h"

#include <iostream>
#include <system_error>

#include "canal/comandos.h"
#include "comum/configuracao.h"
#include "comum/console.h"
#include "comum/temporaria.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

int prepararPastaDeTrabalho(bool instaladorGeral, const fs::path& pastaDoInstalador,
                            const std::string& prefixo, fs::path& pasta) {
  std::string erro;
  if (instaladorGeral) {
    std::string modelo;
    pasta = criarPastaPrivada(prefixo, modelo, erro);
    if (pasta.empty())
      return falha("não consegui criar a pasta temporária " + modelo + ": " + erro);
    return CONTINUA;
  }
  pasta = pastaDoInstalador / "tmp-atualizacao";
  std::error_code e;
  fs::remove_all(pasta, e);
  fs::create_directories(pasta, e);
  if (e || !fs::is_directory(pasta))
    return falha("não consegui criar a pasta temporária " + u8(pasta) + ": " +
                 (e ? e.message() : std::make_error_code(std::errc::not_a_directory).message()));
  return CONTINUA;
}

namespace {

// Fetches the document; CONTINUA with its text, or falha's status.
int baixarDocumento(const std::string& nome, const std::string& endereco, const fs::path& pastaDeTrabalho,
                    std::string& texto) {
  diz("Consultando",
      aberta() ? "Consultando a versão publicada do " + nome + "..."
               : "Consultando      : " + endereco,
      -1);
  std::cout.flush();  // our lines before curl's own messages
  fs::path arquivo = pastaDeTrabalho / "ultima.json";
  int status = rodar({"curl", "-fsSL", "--retry", "3", "--connect-timeout", "20", "--max-time",
                      "60", "-o", u8(arquivo), endereco},
                     aberta() || calada());
  if (status != 0)
    return falha("não consegui consultar a versão nova. Confira a internet e tente de novo.");
  // Judge the size before reading, so a huge body is never held in memory.
  std::error_code e;
  std::uintmax_t tamanho = fs::file_size(arquivo, e);
  if (!e && tamanho > MAXIMO_DO_DOCUMENTO) return falha("resposta do servidor grande demais.");
  texto = lerArquivo(arquivo);
  if (texto.size() > MAXIMO_DO_DOCUMENTO) return falha("resposta do servidor grande demais.");
  return CONTINUA;
}

int semVersaoPublicada(const std::string& nome) {
  avisar("Ainda não disponível",
         "Ainda não há versão do " + nome + " publicada para " + SISTEMA + ".",
         "Ainda não há versão publicada para " + std::string(SISTEMA) + ".\n");
  return sair(0);
}

}  // namespace

int consultarUltima(const std::string& idProduto, const std::string& nome,
                    const std::string& endereco, bool teste, const fs::path& pastaDeTrabalho,
                    Leitura& leitura) {
  std::string texto;
  int status = baixarDocumento(nome, endereco, pastaDeTrabalho, texto);
  if (status != CONTINUA) return status;
  leitura = lerDocumento(texto, idProduto, teste);
  if (leitura.desfecho == Desfecho::naoPublicada) return semVersaoPublicada(nome);
  if (leitura.desfecho == Desfecho::invalida && !leitura.soOPacote)
    return falha(leitura.motivo);
  noConsole("Versão disponível: " + leitura.lancamento.versaoPublicada + "\n");
  return CONTINUA;
}
