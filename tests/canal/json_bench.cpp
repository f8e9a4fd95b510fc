// The JSON reader on documents as large as the release query lets through
// (200000 bytes), in shapes that stress each of its paths. Bytes per second
// should stay flat as the size grows: the reader is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "canal/json.h"

namespace {

std::string numeros(size_t n) {
  std::string s = "[";
  while (s.size() + 3 < n) s += "1,";
  return s + "1]";
}

std::string cadeia(size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; }

std::string escapes(size_t n) {
  std::string s = "\"";
  while (s.size() + 7 < n) s += "\\u00e9";
  return s + "\"";
}

std::string chaves(size_t n) {
  std::string s = "{";
  for (int i = 0; s.size() + 30 < n; i++)
    s += "\"chave" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return s + "\"fim\":0}";
}

std::string aninhados(size_t n) {
  std::string um = std::string(19, '[') + "1" + std::string(19, ']');  // 20 with the outer one
  std::string s = "[";
  while (s.size() + um.size() + 2 < n) s += um + ",";
  return s + um + "]";
}

std::string digitos(size_t n) { return std::string(n, '7'); }

size_t nos(const J& j) {
  size_t total = 1;
  for (const J& i : j.itens) total += nos(i);
  for (const auto& m : j.membros) total += nos(m.second);
  return total;
}

template <std::string (*Fazer)(size_t)>
void ler(benchmark::State& estado) {
  std::string texto = Fazer(static_cast<size_t>(estado.range(0)));
  size_t total = 0;
  for (auto _ : estado) {
    Parser p(texto);
    J doc = p.valor(0);
    if (p.erro) estado.SkipWithError("texto recusado");
    total = nos(doc);
    benchmark::DoNotOptimize(doc);
  }
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * texto.size()));
  // Memory of the tree: every value is one J (its strings and maps on top).
  estado.counters["valores"] = static_cast<double>(total);
  estado.counters["bytes_da_arvore"] = static_cast<double>(total * sizeof(J));
}

}  // namespace

BENCHMARK_TEMPLATE(ler, numeros)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK_TEMPLATE(ler, cadeia)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK_TEMPLATE(ler, escapes)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK_TEMPLATE(ler, chaves)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK_TEMPLATE(ler, aninhados)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK_TEMPLATE(ler, digitos)->Arg(50000)->Arg(100000)->Arg(200000);
