#pragma once
#include "main/execucao.h"

// Without a product: finds every installation of every product, asks the
// release site for each product's newest version and lets the user pick a
// line: install, update, or remove an installation (removerInstalacao,
// whose status ends the run). CONTINUA with produtoPedido set (and the
// installation and instaladorGeral for an installed line); otherwise
// the run's exit status.
int escolherProduto(Execucao& ex, Face& face);
