#pragma once
#include <filesystem>
#include <string>

#include "comum/face.h"
#include "produtos/instalacao.h"

// Keeps a second installer off a system folder: a file in its "instalador"
// folder locked with flock, so that the kernel lets it go however the run
// ends. Held until soltar or the end of the object; the file goes with it.
// The file is never followed: a link or a folder in its place is refused,
// never removed. It is made with the folder's group and group bits, so that
// every account that may update the folder can take it after a run of
// another one died holding it.
class TravaDaPasta {
 public:
  TravaDaPasta() = default;
  TravaDaPasta(const TravaDaPasta&) = delete;
  TravaDaPasta& operator=(const TravaDaPasta&) = delete;
  ~TravaDaPasta() { soltar(); }

  // 0 when held (already held for this folder included), EWOULDBLOCK when
  // another run holds it, else the error that kept it from being taken.
  int travar(const Instalacao& i);
  // The installation's lock: CONTINUA once held, else falha's status with
  // the reason and what to do. Nothing is done in a folder that is not held.
  int ocupar(Face& face, const Instalacao& i);
  void soltar();

 private:
  int fd_ = -1;
  std::filesystem::path arquivo_;
};

// The lock file's permission bits for a folder of mode modoDaPasta: its
// owner's, plus read and write for the group and others that may write in
// the folder.
unsigned modoDaTrava(unsigned modoDaPasta);
