#pragma once
#include <filesystem>

#include "comum/face.h"
#include "produtos/instalacao.h"

// Keeps a second installer off a system folder: a file in its "instalador"
// folder locked with flock, so that the kernel lets it go however the run
// ends. Held until soltar or the end of the object; the file goes with it.
class TravaDaPasta {
 public:
  TravaDaPasta() = default;
  TravaDaPasta(const TravaDaPasta&) = delete;
  TravaDaPasta& operator=(const TravaDaPasta&) = delete;
  ~TravaDaPasta() { soltar(); }

  // 0 when held (already held for this folder included), EWOULDBLOCK when
  // another run holds it, else the error that kept the file from being made.
  int travar(const Instalacao& i);
  // The installation's lock: CONTINUA, or falha's status when another run
  // holds it. Any other error lets the run go on: what it then writes there
  // fails with its own message.
  int ocupar(Face& face, const Instalacao& i);
  void soltar();

 private:
  int fd_ = -1;
  std::filesystem::path arquivo_;
};
