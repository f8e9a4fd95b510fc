#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comum/face.h"
#include "produtos/catalogo.h"

// Outcome of copying the package over raiz.
struct Aplicacao {
  int instalados = 0;  // entries installed: files, links and folders alike
  int falhas = 0;
  std::string primeiraFalha;  // destination + ": " + the system's error text
  int sinal = 0;              // the signal that stopped it, or 0
  std::vector<std::filesystem::path> criados;  // entries that were not there before
};

// Puts every entry of the package over raiz, each replaced whole (moved in
// when the package is on the same volume), never into a protected top-level
// name, and goes on after a failure so that all are counted. A signal
// noted by SinaisAdiados stops it between two entries.
Aplicacao aplicarPacote(Face& face, const std::filesystem::path& pastaDoPacote,
                        const std::filesystem::path& raiz, const Produto& p,
                        const std::string& versaoPublicada);

// Makes the unprotected part of raiz exactly the program copy again: what
// the failed version added is removed, every entry of the copy is put back
// (links as links, with their modes) and checked. Returns how many entries
// did not return; a copy that cannot be read whole counts as one.
int voltarVersaoAnterior(Face& face, const std::filesystem::path& copiaDoPrograma,
                         const std::filesystem::path& raiz, const Produto& p);

// An interrupted new installation: what it put in place is removed.
void desfazerInstalacaoNova(const Aplicacao& a);

// What the user reads after a failed application; naoVoltaram is empty
// when there was no rollback (a new installation).
std::string textoDaFalha(int falhas, const std::string& primeiraFalha,
                         std::optional<int> naoVoltaram, const Produto& p,
                         const std::filesystem::path& copiaDosDados,
                         const std::filesystem::path& copiaDoPrograma,
                         const std::string& versaoRegistrada);

// Shows that text (relatarAtencao); returns 2. An interrupted run shows no
// notice and waits for no key.
int relatarFalhaDaInstalacao(Face& face, int falhas, const std::string& primeiraFalha,
                             std::optional<int> naoVoltaram, const Produto& p,
                             const std::filesystem::path& copiaDosDados,
                             const std::filesystem::path& copiaDoPrograma,
                             const std::string& versaoRegistrada, bool interrompida);
