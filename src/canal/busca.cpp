#include "canal/busca.h"

#include <sys/wait.h>

#include <cstdint>
#include <system_error>

#include "canal/comandos.h"
#include "canal/documento.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

Busca buscarDocumento(const std::string& endereco, const fs::path& arquivo, bool silencioso) {
  Busca b;
  int status = rodar({"curl", "-fsSL", "--retry", "3", "--connect-timeout", "20", "--max-time",
                      "60", "-o", u8(arquivo), endereco},
                     silencioso);
  if (status != 0) {
    // curl's -f gives 22 for an HTTP error.
    b.semDocumento = WIFEXITED(status) && WEXITSTATUS(status) == 22;
    b.motivo = "não consegui consultar a versão nova. Confira a internet e tente de novo.";
    return b;
  }
  // Judge the size before reading, so a huge body is never held in memory.
  std::error_code e;
  std::uintmax_t tamanho = fs::file_size(arquivo, e);
  bool grande = !e && tamanho > MAXIMO_DO_DOCUMENTO;
  if (!grande) b.texto = lerArquivo(arquivo);
  if (grande || b.texto.size() > MAXIMO_DO_DOCUMENTO) {
    b.texto.clear();
    b.motivo = "resposta do servidor grande demais.";
  }
  return b;
}
