#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// Progress of a long step on standard error. Nothing while the step is
// younger than PUBLICAR_PROGRESSO_APOS seconds (1 when unset); then a line
// with the megabytes done, redrawn in place on a terminal and repeated as
// plain lines (one a second) anywhere else.
class Progresso {
 public:
  // total 0: the size the step will reach is not known.
  Progresso(std::string titulo, int64_t total);
  void avanca(int64_t feito);
  // The last figure, when any line was shown or the step took long.
  void termina(int64_t feito);

 private:
  using Relogio = std::chrono::steady_clock;
  std::string linha(int64_t feito) const;
  void mostra(const std::string& texto);

  std::string titulo_;
  int64_t total_;
  Relogio::time_point inicio_;
  Relogio::time_point ultima_;
  std::chrono::duration<double> apos_;
  std::chrono::duration<double> intervalo_;
  bool terminal_;
  std::string mostrada_;  // the last line shown; empty before the first
};
