#pragma once
#include <string>

#include "comum/face.h"
#include "main/execucao.h"

// From a known product to the user's consent: the system folder, the tools,
// the installed version, the release query, the question that fits the
// situation and the log's first line. CONTINUA when the installation is to
// start; otherwise the run's exit status.
int decidir(Execucao& ex, Face& face);

// --so-verificar --json: the folder, installed version and release query
// of decidir, with nothing shown, asked or written but a private work
// folder (the installation's may be read-only or in use by an update).
// 0 when it could tell, or falha's status.
int consultarEmSilencio(Execucao& ex, Face& face);

// What the run learnt, as one line of JSON, for a run that ended with
// status: "produto", "instalada", "publicada", "atualizar", "pasta", and
// "erro" with the failure's sentence when status is not 0.
std::string respostaEmJson(const Execucao& ex, int status, const std::string& motivoDaFalha);
