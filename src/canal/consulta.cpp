#include "canal/consulta.h"

#include <iostream>
#include <system_error>

#include "canal/download.h"
#include "canal/transferencia.h"
#include "comum/apagar.h"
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
  apagarTudo(pasta, e);
  fs::create_directories(pasta, e);
  if (e || !fs::is_directory(pasta))
    return falha("não consegui criar a pasta temporária " + u8(pasta) + ": " +
                 (e ? e.message() : std::make_error_code(std::errc::not_a_directory).message()));
  return CONTINUA;
}

namespace {

// Fetches the document; CONTINUA with its text, or falha's status. A body
// past the limit is cut off as it arrives, never held.
int baixarDocumento(const std::string& nome, const std::string& endereco, std::string& texto) {
  diz("Consultando",
      aberta() ? "Consultando a versão publicada do " + nome + "..."
               : "Consultando      : " + endereco,
      -1);
  std::cout.flush();  // our lines before curl's own messages
  Pedido pedido = pedidoDoDocumento(endereco);
  pedido.mostrarErros = !aberta() && !calada();
  Transferencia t = transferirTexto(pedido, texto);
  if (t.fim == Fim::grandeDemais) return falha("resposta do servidor grande demais.");
  if (t.fim != Fim::completa)
    return falha("não consegui consultar a versão nova. Confira a internet e tente de novo.",
                 motivo(t));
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
                    const std::string& endereco, bool teste, Leitura& leitura) {
  std::string texto;
  int status = baixarDocumento(nome, endereco, texto);
  if (status != CONTINUA) return status;
  leitura = lerDocumento(texto, idProduto, teste);
  if (leitura.desfecho == Desfecho::naoPublicada) return semVersaoPublicada(nome);
  if (leitura.desfecho == Desfecho::invalida && !leitura.soOPacote)
    return falha(leitura.motivo);
  noConsole("Versão disponível: " + leitura.lancamento.versaoPublicada + "\n");
  return CONTINUA;
}
