/*
 * Fetches a product's release document into memory, has lerDocumento judge it, and turns each
 * outcome into either a status that ends the run or CONTINUA with the reading filled in.
 */
#include "canal/consulta.h"

#include "canal/download.h"
#include "canal/transferencia.h"
#include "comum/configuracao.h"
#include "comum/texto.h"

namespace {

// Fetches the document; CONTINUA with its text, or falha's status. A body
// past the limit is cut off as it arrives, never held.
int baixarDocumento(Face& face, const std::string& nome, const std::string& endereco,
                    std::string& texto) {
  face.consultando(nome, endereco);
  Pedido pedido = pedidoDoDocumento(endereco);
  Transferencia t = transferirDocumento(pedido, texto);
  if (!t.erros.empty()) face.registrar("curl: " + aparado(t.erros));
  // Tested before the general failure, which would otherwise blame the user's connection; the
  // integer division makes 200000 bytes read as 195 KiB.
  if (t.fim == Fim::grandeDemais)
    return face.falha("resposta do servidor grande demais.",
                      "o documento passou de " + std::to_string(MAXIMO_DO_DOCUMENTO / 1024) +
                          " KiB.");
  if (t.fim != Fim::completa)
    return face.falha("não consegui consultar a versão nova. Confira a internet e tente de novo.",
                      motivo(t));
  return CONTINUA;
}

// Having nothing published is no failure: the user gets a notice and the run ends with status 0.
int semVersaoPublicada(Face& face, const std::string& nome) {
  face.avisar("Ainda não disponível",
              "Ainda não há versão do " + nome + " publicada para " + SISTEMA + ".",
              "Ainda não há versão publicada para " + std::string(SISTEMA) + ".\n");
  return 0;
}

}  // namespace

int consultarUltima(Face& face, const std::string& idProduto, const std::string& nome,
                    const std::string& endereco, bool teste, Leitura& leitura) {
  std::string texto;
  int status = baixarDocumento(face, nome, endereco, texto);
  if (status != CONTINUA) return status;
  leitura = lerDocumento(texto, idProduto, teste);
  if (leitura.desfecho == Desfecho::naoPublicada) return semVersaoPublicada(face, nome);
  // A fault confined to the package, such as a missing signature, passes through: lerDocumento
  // checks the version before the package, so versaoPublicada is already set for the line below.
  if (leitura.desfecho == Desfecho::invalida && !leitura.soOPacote)
    return face.falha(leitura.motivo);
  face.noConsole("Versão disponível: " + leitura.lancamento.versaoPublicada + "\n");
  return CONTINUA;
}
