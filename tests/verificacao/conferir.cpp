// A small program around the package checks, for the program tests and
// scripts/medir-sha256:
//   conferir ARQUIVO TAMANHO SHA256 [PRODUTO VERSAO ASSINATURA CHAVE_BASE64]
//     runs the file check and, given the last four, the signature check, as
//     the update does; exits with 0 when they pass, else falha's status.
//   conferir --tempo-da-assinatura N
//     verifies one valid signature N times and prints the time per call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apoio/vetores.h"
#include "comum/face.h"
#include "comum/texto.h"
#include "verificacao/conferencia.h"
#include "verificacao/ed25519.h"

namespace {

int tempoDaAssinatura(int vezes) {
  auto chave = deHex(CHAVE_DO_TESTE_2);
  auto assinatura = deHex(ASSINATURA_DO_TESTE_2);
  auto inicio = std::chrono::steady_clock::now();
  int validas = 0;
  for (int i = 0; i < vezes; i++)
    validas += confereAssinatura(assinatura.data(), "r", chave.data());
  std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
  std::printf("%d verificações (%d válidas): %.3f ms por verificação\n", vezes, validas,
              ms.count() / vezes);
  return validas == vezes ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--tempo-da-assinatura")
    return tempoDaAssinatura(std::atoi(argv[2]));
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr,
                 "uso: conferir ARQUIVO TAMANHO SHA256 [PRODUTO VERSAO ASSINATURA CHAVE_BASE64]\n");
    return 2;
  }
  std::string digest;
  std::string recusa = conferirTamanhoESha256(argv[1], std::strtod(argv[2], nullptr), argv[3], digest);
  if (recusa.empty() && argc == 8)
    recusa = conferirAssinatura(argv[6], argv[4], argv[5], digest, base64Decodifica(argv[7]));
  if (!recusa.empty()) return FaceDoConsole(false).falha(recusa);
  if (argc == 8) std::printf("Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n");
  return 0;
}
