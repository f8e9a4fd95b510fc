#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The package is a tar compressed as a sequence of gzip members, cut so
// that a file that did not change between two releases gives the same
// members in both, whatever changed before it. A client that holds the
// previous package can then fetch only the members it lacks.

// Finds where a piece of a file's bytes ends: where a gear hash over the
// last 64 bytes has its top bits at zero, so cuts follow the content and
// an insertion only moves the cuts near it. Pieces are at least MINIMO
// bytes (except the last of a file), at most MAXIMO, about 64 KiB on average.
class Cortador {
 public:
  static constexpr size_t MINIMO = 32 << 10;
  static constexpr size_t MAXIMO = 256 << 10;
  static constexpr int BITS = 15;  // one cut in 2^BITS bytes past MINIMO

  // A new file starts: no bytes of the piece yet.
  void reinicia() {
    hash_ = 0;
    tamanho_ = 0;
  }
  // How many of the n bytes belong to the piece in course; true when the
  // piece ends there (the next byte starts a new one).
  bool procura(const uint8_t* dados, size_t n, size_t& usados);

 private:
  uint64_t hash_ = 0;
  size_t tamanho_ = 0;  // bytes of the piece in course
};

// One gzip member of the package: where it lies and the SHA-256 of its
// compressed bytes.
struct Membro {
  uint64_t inicio = 0;
  uint64_t tamanho = 0;
  std::string sha256;
};

// Compresses what it is given into gzip members, one member per call to
// fecha, and hands each finished member to the destination. The gzip
// header carries no time or name, so the same bytes give the same member.
class EscritorDeMembros {
 public:
  using Destino = std::function<bool(const uint8_t* dados, size_t n)>;
  EscritorDeMembros(Destino destino, int nivel = 6);
  ~EscritorDeMembros();
  EscritorDeMembros(const EscritorDeMembros&) = delete;
  EscritorDeMembros& operator=(const EscritorDeMembros&) = delete;

  // False once the compressor or the destination failed.
  bool escreve(const uint8_t* dados, size_t n);
  // Ends the member in course; nothing when it holds no byte.
  bool fecha();

  const std::vector<Membro>& membros() const { return membros_; }
  uint64_t gravados() const { return gravados_; }  // compressed bytes handed on

 private:
  bool comprime(const uint8_t* dados, size_t n, int modo);

  Destino destino_;
  z_stream z_{};
  bool iniciado_ = false;
  bool aberto_ = false;  // a member holds bytes not yet finished
  bool falhou_ = false;
  std::string pendente_;  // the compressed bytes of the member in course
  std::vector<Membro> membros_;
  uint64_t gravados_ = 0;
};

// Reads a tar stream in pieces of any size and sends it to the writer,
// each run of headers (with the long names and extended attributes that
// go with them) in members of its own, and each file's data cut by the
// Cortador from its first byte. A header changes with every release (its
// time), so it never shares a member with data that may not have changed.
// The bytes pass unchanged whatever the parse finds: a header it cannot
// read only moves the cuts.
class DivisorDeTar {
 public:
  explicit DivisorDeTar(EscritorDeMembros& escritor) : escritor_(escritor) {}
  bool escreve(const uint8_t* dados, size_t n);
  // The stream ended: closes the last member. False when it ended inside
  // an entry or the writer failed.
  bool termina();

 private:
  bool cabecalho(const uint8_t* bloco);

  EscritorDeMembros& escritor_;
  Cortador cortador_;
  uint8_t bloco_[512];
  size_t noBloco_ = 0;            // bytes of the header block gathered so far
  uint64_t dadosRestantes_ = 0;   // a file's data still to come, padding included
  uint64_t extrasRestantes_ = 0;  // a long name's or attributes' bytes, kept with the headers
};

// The index beside the package: a first line naming the format, the
// package's size and SHA-256, then one line per member, "inicio tamanho
// sha256", in order.
std::string textoDoIndice(uint64_t tamanho, const std::string& sha256,
                          const std::vector<Membro>& membros);
extern const char* const FORMATO_DO_INDICE;
