#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "produtos/catalogo.h"

// Outcome of copying the package over raiz.
struct Aplicacao {
  int instalados = 0;  // entries installed: files, links and folders alike
  int falhas = 0;
  std::string primeiraFalha;  // destination + ": " + the system's error text
};

// Copies every entry of the package over raiz, never into a protected
// top-level name, and goes on after a failure so that all are counted.
Aplicacao aplicarPacote(const std::filesystem::path& pastaDoPacote,
                        const std::filesystem::path& raiz, const Produto& p,
                        const std::string& versaoPublicada);

// Puts the program copy back over raiz; returns how many entries did not return.
int voltarVersaoAnterior(const std::filesystem::path& copiaDoPrograma,
                         const std::filesystem::path& raiz, const Produto& p);

// What the user reads after a failed application; naoVoltaram is empty
// when there was no rollback (a new installation).
std::string textoDaFalha(int falhas, const std::string& primeiraFalha,
                         std::optional<int> naoVoltaram, const Produto& p,
                         const std::filesystem::path& copiaDosDados,
                         const std::filesystem::path& copiaDoPrograma,
                         const std::string& versaoRegistrada);

// Shows that text in the face in use and on standard error; returns 2.
int relatarFalhaDaInstalacao(int falhas, const std::string& primeiraFalha,
                             std::optional<int> naoVoltaram, const Produto& p,
                             const std::filesystem::path& copiaDosDados,
                             const std::filesystem::path& copiaDoPrograma,
                             const std::string& versaoRegistrada);
