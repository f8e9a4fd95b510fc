#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comum/face.h"
#include "comum/medida.h"
#include "produtos/catalogo.h"
#include "produtos/instalacao.h"

// Where this run keeps its dated data copy: "copias" /
// "antes-da-atualizacao-" + local time of the run (the program copy,
// Instalacao::programaAnterior, is replaced at every update).
std::filesystem::path nomearCopiaDosDados(const Instalacao& i, std::time_t agora);

// Where a copy is made before it is whole: a hidden name beside its own
// in "copias", renamed to it once complete, so that a run that dies never
// leaves a partial copy under a dated name. Names starting with
// PREFIXO_PARCIAL in "copias" are what dead runs left.
extern const char* const PREFIXO_PARCIAL;
std::filesystem::path nomeParcial(const std::filesystem::path& copia);

// Gives the program copy files of its own where it still shares one with
// the installation (a run that died between the copy and the replacement,
// or anything that escaped it): the copy's file is replaced by a copy of
// its bytes, and the installed one is left as it is. Returns how many
// could not be separated.
int separarCopia(const std::filesystem::path& raiz, const std::filesystem::path& copiaDoPrograma);

// One data folder copied, for the log.
struct CopiaDeDados {
  std::string nome;        // as found in raiz
  std::string alvoDoLink;  // where it led, when it was a link (its data were copied)
  Medida medida;           // of the data, in bytes
};

class CopiaAntecipada;

// Dated copy of every data folder found in raiz (any letter case), checked
// file by file count and byte total, made under nomeParcial and renamed
// once whole; the copy made ahead is taken when it is there. CONTINUA, or
// falha's status.
int copiarDados(Face& face, const std::filesystem::path& raiz, const Produto& p,
                const std::filesystem::path& copiaDosDados, CopiaAntecipada* antecipada = nullptr);

// Copy of every unprotected top-level entry of raiz, for the rollback;
// nothing for a new installation. A file that the package at pastaDoPacote
// replaces is kept by a second link to it where the volume allows and the
// file has no other link (the application then renames over it without
// touching it, which leaves it to the copy alone). CONTINUA, or falha's
// status.
int copiarPrograma(Face& face, const std::filesystem::path& raiz, const Produto& p, bool instalacaoNova,
                   const std::filesystem::path& copiaDoPrograma,
                   const std::filesystem::path& pastaDoPacote = {});

// The data copy made on a second thread while the package is downloaded
// and unpacked, in pastaDeTrabalho / "copia-dos-dados"; its turn renames
// it into place and logs it as if made then. Any failure, or a volume where
// it could not be renamed or could take the download's room, leaves it to
// be made (and its failure reported) at its turn. So does a volume whose
// file times have whole seconds only: there a change made in the second
// the copy began could not be told from none.
// The thread's rule: feitas_ and inicio_, written by the thread, are read
// only after esperar() has joined it; the object must end (joining it)
// before the work folder it writes in is removed.
class CopiaAntecipada {
 public:
  CopiaAntecipada(const std::filesystem::path& raiz, const Produto& p,
                  const std::filesystem::path& pastaDeTrabalho, double tamanhoDoPacote);
  ~CopiaAntecipada();  // stops it between two pieces, and waits
  CopiaAntecipada(const CopiaAntecipada&) = delete;
  CopiaAntecipada& operator=(const CopiaAntecipada&) = delete;

  bool iniciada() const;  // a thread was started for it (it may have found no room)
  int64_t ocupa();        // what it takes on the disk (whole blocks); waits for it
  void descartar();       // waits, then removes it
  // Waits, then renames it to destino. Nothing (std::nullopt) when it is not
  // there whole or the data changed since it began; an empty list when there
  // was no data folder to copy.
  std::optional<std::vector<CopiaDeDados>> adotar(const std::filesystem::path& destino);

 private:
  bool cabe(int64_t pacote) const;
  void copiar(int64_t pacote);
  void esperar();
  bool aindaIgual() const;

  std::filesystem::path pasta_, raiz_;
  const Produto& p_;
  std::atomic<bool> parar_{false};
  bool iniciada_ = false;
  timespec inicio_{};
  std::optional<std::vector<CopiaDeDados>> feitas_;
  std::thread linha_;
};
