#pragma once
#include <string>

#include "canal/documento.h"
#include "comum/face.h"

// Fetches the release document of the product idProduto (named nome to the
// user) at endereco, reads it (lerDocumento) and
// reports what it says. The run ends here when nothing
// is published or the document is invalid apart from its package;
// otherwise CONTINUA with the reading, whose version is valid: whether it
// is newer, and what an invalid package means then, the decision judges.
int consultarUltima(Face& face, const std::string& idProduto, const std::string& nome,
                    const std::string& endereco, bool teste, Leitura& leitura);
