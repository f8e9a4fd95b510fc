// SHA-256 in memory on each compression path, SHA-512 of a statement-sized
// input, and one Ed25519 verification (the update does one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "verificacao/ed25519.h"
#include "verificacao/sha256.h"
#include "verificacao/sha512.h"

namespace {

void sha256(benchmark::State& estado, bool acelerado) {
  if (acelerado && !temExtensoesSha()) {
    estado.SkipWithError("processador sem as extensões SHA");
    return;
  }
  bool antes = sha256Acelerado();
  sha256Acelerado() = acelerado;
  std::vector<uint8_t> dados(size_t(estado.range(0)), 0x5a);
  for (auto _ : estado) {
    Sha256 h;
    h.atualiza(dados.data(), dados.size());
    benchmark::DoNotOptimize(h.fim());
  }
  estado.SetBytesProcessed(int64_t(estado.iterations()) * estado.range(0));
  sha256Acelerado() = antes;
}
BENCHMARK_CAPTURE(sha256, portatil, false)->Arg(1 << 20);
BENCHMARK_CAPTURE(sha256, extensoes, true)->Arg(1 << 20);

void sha512Declaracao(benchmark::State& estado) {
  std::vector<uint8_t> dados(184, 0x5a);  // R, key and a six-line statement
  uint8_t out[64];
  for (auto _ : estado) {
    sha512(out, dados.data(), dados.size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(sha512Declaracao);

std::vector<uint8_t> deHex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

void verificacaoEd25519(benchmark::State& estado) {
  // RFC 8032, section 7.1, TEST 2.
  auto chave = deHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  auto assinatura = deHex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  for (auto _ : estado)
    benchmark::DoNotOptimize(confereAssinatura(assinatura.data(), "r", chave.data()));
}
BENCHMARK(verificacaoEd25519)->Unit(benchmark::kMillisecond);

}  // namespace
