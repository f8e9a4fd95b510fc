// SHA-256 in memory on each compression path, SHA-512 of a statement-sized
// input, and one Ed25519 verification (the update does one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apoio/vetores.h"
#include "verificacao/ed25519.h"
#include "verificacao/sha256.h"
#include "verificacao/sha512.h"

namespace {

// Switches the process-wide path for the run and restores it afterwards. The skip returns before
// the setting is touched, so there is nothing to undo there.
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
    // Keeps the compiler from dropping a digest nobody reads.
    benchmark::DoNotOptimize(h.fim());
  }
  // Lets the library report throughput, which makes the two paths comparable.
  estado.SetBytesProcessed(int64_t(estado.iterations()) * estado.range(0));
  sha256Acelerado() = antes;
}
// The label becomes part of the benchmark's name, the last value is acelerado, and the argument is
// the size, 1 MiB.
BENCHMARK_CAPTURE(sha256, portatil, false)->Arg(1 << 20);
BENCHMARK_CAPTURE(sha256, extensoes, true)->Arg(1 << 20);

void sha512Declaracao(benchmark::State& estado) {
  // R and the key take 32 bytes each, which leaves 120 for the statement.
  std::vector<uint8_t> dados(184, 0x5a);  // R, key and a six-line statement
  uint8_t out[64];
  for (auto _ : estado) {
    sha512(out, dados.data(), dados.size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(sha512Declaracao);

void verificacaoEd25519(benchmark::State& estado) {
  // Decoded outside the loop, so only the verification is timed.
  auto chave = deHex(CHAVE_DO_TESTE_2);
  auto assinatura = deHex(ASSINATURA_DO_TESTE_2);
  for (auto _ : estado)
    benchmark::DoNotOptimize(confereAssinatura(assinatura.data(), "r", chave.data()));
}
BENCHMARK(verificacaoEd25519)->Unit(benchmark::kMillisecond);

}  // namespace
