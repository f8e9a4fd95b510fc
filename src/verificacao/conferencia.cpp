/*
 * Judges a downloaded package by size, SHA-256 and Ed25519 signature, stopping at the first
 * mismatch. The file form reads the package once and hands out the digest it computed. The
 * signature check takes a digest, not a file, so it vouches for the package only when given that
 * computed digest.
 */
#include "verificacao/conferencia.h"

#include <cstdio>
#include <memory>

#include "comum/texto.h"
#include "verificacao/ed25519.h"
#include "verificacao/sha256.h"

namespace {

// The read buffer: 1 MiB, page-aligned because the kernel copies into a
// misaligned buffer several times slower.
struct alignas(4096) Pedaco {
  uint8_t bytes[1048576];
};

}  // namespace

std::string conferirTamanhoESha256(uint64_t bytes, const std::string& digest, double tamanho,
                                   const std::string& sha256) {
  // Exact up to 2^53 bytes; a fractional or NaN tamanho never matches.
  if (static_cast<double>(bytes) != tamanho)
    return "o tamanho do arquivo baixado não confere com o do servidor.";
  if (digest != sha256)
    return "o SHA-256 do arquivo baixado não confere com o do servidor (arquivo corrompido ou "
           "adulterado).";
  return "";
}

std::string conferirTamanhoESha256(const std::filesystem::path& arquivo, double tamanho,
                                   const std::string& sha256, std::string& digest) {
  std::FILE* f = std::fopen(arquivo.c_str(), "rb");
  if (!f) return "não consegui ler o arquivo baixado.";

  // One buffer for the whole file: memory stays flat whatever its size.
  std::unique_ptr<Pedaco> buffer(new Pedaco);
  Sha256 hash;
  uint64_t bytes = 0;
  size_t lidos;
  // A read error ends the loop like the end of the file; the short count then fails the size
  // comparison.
  while ((lidos = std::fread(buffer->bytes, 1, sizeof buffer->bytes, f)) > 0) {
    bytes += lidos;
    hash.atualiza(buffer->bytes, lidos);
  }
  std::fclose(f);
  // Set even when the comparison fails, but left untouched when the file cannot be opened.
  digest = hash.fim();
  return conferirTamanhoESha256(bytes, digest, tamanho, sha256);
}

std::string conferirAssinatura(const std::string& assinatura, const std::string& idProduto,
                               const std::string& versao, const std::string& digest,
                               const std::vector<uint8_t>& chavePublica) {
  std::vector<uint8_t> bytes = base64Decodifica(assinatura);
  // confereAssinatura reads 32 bytes of R and 32 of S without knowing the length.
  if (bytes.size() != 64) return "assinatura em formato inválido.";
  std::string mensagem = mensagemAssinada(idProduto, versao, digest);
  // The key's length is tested first, since a shorter one would be read past its end.
  bool valida =
      chavePublica.size() == 32 && confereAssinatura(bytes.data(), mensagem, chavePublica.data());
  if (!valida) return "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado.";
  return "";
}
