#include "verificacao/conferencia.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "comum/console.h"
#include "comum/texto.h"
#include "tela/tela.h"
#include "verificacao/ed25519.h"
#include "verificacao/sha256.h"

namespace {

// The read buffer: 1 MiB, page-aligned because the kernel copies into a
// misaligned buffer several times slower.
struct alignas(4096) Pedaco {
  uint8_t bytes[1048576];
};

}  // namespace

int conferirPacote(const std::filesystem::path& arquivo, const Lancamento& l, std::string& digest) {
  diz("Conferindo", "Conferindo o arquivo baixado (tamanho, SHA-256 e assinatura)...", -1);
  std::FILE* f = std::fopen(arquivo.c_str(), "rb");
  if (!f) return falha("não consegui ler o arquivo baixado.");

  // One buffer for the whole file: memory stays flat whatever its size.
  std::unique_ptr<Pedaco> buffer(new Pedaco);
  Sha256 hash;
  uint64_t bytes = 0;
  size_t lidos;
  while ((lidos = std::fread(buffer->bytes, 1, sizeof buffer->bytes, f)) > 0) {
    bytes += lidos;
    hash.atualiza(buffer->bytes, lidos);
  }
  std::fclose(f);
  digest = hash.fim();

  if (static_cast<double>(bytes) != l.tamanho)
    return falha("o tamanho do arquivo baixado não confere com o do servidor.");
  if (digest != l.sha256)
    return falha(
        "o SHA-256 do arquivo baixado não confere com o do servidor (arquivo corrompido ou "
        "adulterado).");
  return -1;
}

int conferirAssinatura(const Lancamento& l, const std::string& idProduto, const std::string& digest,
                       const std::vector<uint8_t>& chavePublica) {
  std::vector<uint8_t> assinatura = base64Decodifica(l.assinatura);
  if (assinatura.size() != 64) return falha("assinatura em formato inválido.");
  std::string mensagem = mensagemAssinada(idProduto, l.versaoPublicada, digest);
  bool valida = chavePublica.size() == 32 &&
                confereAssinatura(assinatura.data(), mensagem, chavePublica.data());
  if (!valida) return falha("a ASSINATURA do pacote não confere. O pacote NÃO foi instalado.");
  if (!Tela::detalhe::ligada())
    std::cout << "Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n";
  return -1;
}
