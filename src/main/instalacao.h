#pragma once
#include "comum/face.h"
#include "main/execucao.h"

// The install transaction, from the download to the final report, each
// phase only after the previous one succeeded. Returns the run's status:
// 0 installed, 1 nothing changed (falha), 2 the application failed.
int executarInstalacao(Execucao& ex, Face& face);

// What the user reads after a successful installation; may start the product.
int relatorioFinal(const Execucao& ex, Face& face, int instalados);
