// Cost of one full-screen repaint (what a dialog does after every key and
// the download does every 300 ms) and of wrapping a dialog message. The
// screen is a pseudo-terminal of a fixed size; the output is counted and
// thrown away.
#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>

#include "tela/tela.h"
#include "tela/terminal.h"

namespace {

// Measures repainting a question dialog, repainting the progress dialog and wrapping a message.
// TelaFixa gives the drawing code a terminal size and sends std::cout to a Contador, so the time
// covers building and writing the output but not a terminal showing it. Each repaint benchmark
// reads the byte count before its TelaFixa goes away and reports the average per screen.
const std::string MENSAGEM =
    "Há uma versão nova do Vinora Clin: 2.10.0 (a instalada é a 2.9.14).\n\nSeus dados (db e "
    "db-backup) NÃO serão alterados; uma cópia deles fica em copias/ antes da atualização. "
    "Depois de atualizar, o Vinora Clin abre sozinho.";

// No buffer is set, so all output arrives through the two overrides and is counted at once.
class Contador : public std::streambuf {
 public:
  size_t bytes = 0;

 protected:
  int overflow(int c) override {
    bytes++;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    // Returning less than n would put std::cout in a failed state, and later writes would be
    // skipped.
    return n;
  }
};

// Standard output on a pseudo-terminal of this size and std::cout counted.
class TelaFixa {
 public:
  TelaFixa(int linhas, int colunas) : terminal_(linhas, colunas) {
    anterior_ = std::cout.rdbuf(&contador);
  }
  // The old buffer goes back before the members are destroyed, so std::cout never points at a dead
  // contador.
  ~TelaFixa() { std::cout.rdbuf(anterior_); }
  Contador contador;

 private:
  SaidaNoTerminal terminal_;
  std::streambuf* anterior_;
};

void repinturaDaPergunta(benchmark::State& estado) {
  int linhas = static_cast<int>(estado.range(0)), colunas = static_cast<int>(estado.range(1));
  // Wrapped once outside the loop, so only drawing is timed. 72 is the frame's 76 columns minus 4.
  auto quebradas = Tela::detalhe::quebra(MENSAGEM, 72);
  size_t bytes = 0;
  {
    TelaFixa tela(linhas, colunas);
    for (auto _ : estado) {
      Tela::fundo("Instalador Quorbit  -  Vinora Clin",
                  "←→ escolhe   Enter confirma   Esc cancela");
      // With n lines, the text takes rows 2 to n + 1 and the buttons row n + 4, which leaves two
      // blank rows between them.
      Tela::Quadro q = Tela::quadro(static_cast<int>(quebradas.size()) + 6, 76, "Atualização");
      Tela::texto(q, 2, quebradas);
      // Uses q.altura and not the height asked for, since quadro may have reduced it.
      Tela::botoes(q, q.altura - 2, {"Atualizar", "Agora não"}, 0, true);
    }
    bytes = tela.contador.bytes;
  }
  estado.counters["bytes_por_tela"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(estado.iterations()));
  estado.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// Rows first, then columns, matching range(0) and range(1).
BENCHMARK(repinturaDaPergunta)->Args({24, 80})->Args({60, 200});

void repinturaDoAndamento(benchmark::State& estado) {
  size_t bytes = 0;
  {
    TelaFixa tela(24, 80);
    double fracao = 0;
    for (auto _ : estado) {
      Tela::andamento("Instalador Quorbit  -  Vinora Clin", "Baixando",
                      "Baixando a versão 2.10.0: 12.3 MB de 48.0 MB", fracao);
      // Moving the fraction makes the loop draw bars of all lengths instead of a single one; a
      // last step slightly above 1 is drawn as 100%.
      fracao = fracao >= 1 ? 0 : fracao + 0.01;
    }
    bytes = tela.contador.bytes;
  }
  estado.counters["bytes_por_tela"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(estado.iterations()));
}
BENCHMARK(repinturaDoAndamento);

void quebraDaMensagem(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(Tela::detalhe::quebra(MENSAGEM, 72));
  // Counts the bytes of the message read, not those of the lines produced.
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * MENSAGEM.size()));
}
BENCHMARK(quebraDaMensagem);

}  // namespace
