#pragma once
#include <filesystem>
#include <string>

#include "canal/lancamento.h"
#include "produtos/catalogo.h"

// What the release query needs to know about the run.
struct Consulta {
  std::string endereco;  // the release document's address
  bool teste = false;    // any package address is accepted
  bool soVerificar = false;
  std::string versaoInstalada = "nenhuma";
  int numerosInstalados[3] = {0, 0, 0};
};

// The run's work folder, emptied and created afresh: "tmp-atualizacao" in
// the installation for an update, a new private folder under the temporary
// directory for the general installer. pasta is set before anything can
// fail, so the caller's guard removes whatever was made. -1 to go on, or
// falha's status.
int prepararPastaDeTrabalho(bool instaladorGeral, const std::filesystem::path& pastaDoInstalador,
                            const Produto& p, std::filesystem::path& pasta);

// Fetches the release document into the work folder and validates it.
// -1 with lancamento filled when a newer version is there to install;
// otherwise the run's exit status (nothing to do, check-only, failure).
int consultarUltima(const Produto& p, const Consulta& c,
                    const std::filesystem::path& pastaDeTrabalho, Lancamento& lancamento);

// The "Nada a fazer" ending: the published version is not newer than the
// installed one. Returns sair(0).
int nadaAFazer(const Produto& p, const std::string& versaoInstalada);
