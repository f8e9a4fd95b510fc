/*
 * Shows a long step's progress on standard error without flooding it. avanca may be called as
 * often as the caller likes: it stays silent until the initial wait has passed and then lets a
 * line through once per interval, while termina skips the interval for the final figure. Both go
 * through mostra, whose saved last line also tells whether anything was shown.
 */
#include "progresso.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "comum/medida.h"

namespace {

// Seconds of silence before the first line; a bad value keeps the default.
double segundosAntes() {
  const char* valor = std::getenv("PUBLICAR_PROGRESSO_APOS");
  if (!valor || !*valor) return 1.0;
  char* fim = nullptr;
  double segundos = std::strtod(valor, &fim);
  // The whole text must be a number: "2s" leaves "s" unread and gives 1.0, as does NaN, which
  // fails the comparisons.
  return *fim == '\0' && segundos >= 0 && segundos < 1e6 ? segundos : 1.0;
}

}  // namespace

Progresso::Progresso(std::string titulo, int64_t total)
    : titulo_(std::move(titulo)),
      total_(total),
      inicio_(Relogio::now()),
      apos_(segundosAntes()),
      terminal_(isatty(STDERR_FILENO)) {
  intervalo_ = std::chrono::duration<double>(terminal_ ? 0.2 : 1.0);
}

std::string Progresso::linha(int64_t feito) const {
  return titulo_ + ": " + mb(feito) + (total_ > 0 ? " de " + mb(total_) : "");
}

void Progresso::mostra(const std::string& texto) {
  if (texto == mostrada_) return;
  if (terminal_)
    std::cerr << "\r" << texto << std::flush;  // figures only grow: no erasing needed
  else
    std::cerr << texto << "\n" << std::flush;
  mostrada_ = texto;
  ultima_ = Relogio::now();
}

void Progresso::avanca(int64_t feito) {
  Relogio::time_point agora = Relogio::now();
  if (agora - inicio_ < apos_) return;
  if (!mostrada_.empty() && agora - ultima_ < intervalo_) return;
  mostra(linha(feito));
}

void Progresso::termina(int64_t feito) {
  if (mostrada_.empty() && Relogio::now() - inicio_ < apos_) return;
  mostra(linha(feito));
  // The redrawn line has no line break of its own, so one is added even when mostra had nothing
  // new to print.
  if (terminal_) std::cerr << "\n" << std::flush;
}
