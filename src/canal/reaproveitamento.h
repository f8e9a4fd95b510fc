#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "canal/lancamento.h"
#include "canal/transferencia.h"
#include "comum/face.h"

// An update that fetches only the parts of the new package that the
// previous one (the base, kept in the cache) does not hold. The package is
// a sequence of gzip members; its index lists them. Nothing here is
// trusted: each member is checked by its SHA-256 from the index, and the
// whole package, once rebuilt, goes through the same checks as a package
// downloaded whole. A wrong index or base only makes the rebuilding fail.

struct MembroDoIndice {
  uint64_t inicio = 0;
  uint64_t tamanho = 0;
  std::string sha256;
};

struct Indice {
  uint64_t tamanho = 0;  // of the whole package
  std::string sha256;    // of the whole package
  std::vector<MembroDoIndice> membros;
};

// Reads an index: "quorbit-publicar indice v1 SIZE SHA256", then one line
// "OFFSET LENGTH SHA256" per member, members back to back from byte 0 up
// to SIZE. Empty when it is sound, else why not.
std::string lerIndice(const std::string& texto, Indice& indice);

// One step of the rebuilding, in the new package's order: one member
// copied from the base, or a run of members fetched with one range request.
struct Trecho {
  bool daBase = false;
  size_t primeiro = 0, ultimo = 0;  // members of the new index, both included
  uint64_t naBase = 0;              // daBase: where the member lies in the base
  bool operator==(const Trecho& o) const {
    return daBase == o.daBase && primeiro == o.primeiro && ultimo == o.ultimo &&
           naBase == o.naBase;
  }
};

// Where a run's bytes lie in the new package: [inicio, fim).
uint64_t inicioDe(const Indice& novo, const Trecho& t);
uint64_t fimDe(const Indice& novo, const Trecho& t);

// The steps that rebuild novo from byte `desde` on (what is before it is
// already written). A member whose SHA-256 is in base is copied from it,
// unless it lies between two fetched ones with no more than `folga` bytes
// to copy there: one request then brings them all, which costs less than
// a request more.
std::vector<Trecho> planejar(const Indice& novo, const Indice& base, uint64_t desde,
                             uint64_t folga);

// The new package's index, from the address the release document names:
// capped at 2% of the package, and it must describe the very package that
// the document signs. Empty recusa when it came and is sound; otherwise
// the transfer tells whether the user stopped it.
Transferencia baixarIndice(const Lancamento& l, std::string& texto, Indice& indice,
                           std::string& recusa);

// How the rebuilding ended.
struct Reaproveitamento {
  bool feito = false;      // every byte of the package is written
  std::string recusa;      // why it could not go on (then the whole download)
  Transferencia t;         // the last transfer (Esc, Ctrl-C, a stall end the run)
  uint64_t baixados = 0;   // bytes that came from the site
  uint64_t reaproveitados = 0;  // bytes copied from the base
};

// Writes the new package through gravar from byte jaTem on, sequentially,
// so that a run cut short leaves a prefix that the next run resumes from;
// fdBase is the base package, read only. Progress goes to the face as
// "6.1 MB baixados de 300.9 MB; ...", under `texto`. ritmoDoSite (bytes a
// second, as the index came) tells how long the rest of the package would
// take downloaded whole.
Reaproveitamento reaproveitar(Face& face, const Lancamento& l, const Indice& novo,
                              const Indice& base, int fdBase, uint64_t jaTem,
                              const std::function<bool(const char*, size_t)>& gravar,
                              const std::string& texto, double ritmoDoSite);

// "6.1 MB baixados de 300.9 MB; o resto já estava neste computador"; the
// second half only when something comes from the base.
std::string textoDoReaproveitamento(uint64_t baixados, double total, bool algoDaBase);
