#pragma once
#include "main/execucao.h"

// From a known product to the user's consent: the system folder, the tools,
// the installed version, the release query, the question that fits the
// situation and the log's first line. CONTINUA when the installation is to
// start; otherwise the run's exit status.
int decidir(Execucao& ex);
