#pragma once
#include <filesystem>
#include <string>

#include "canal/documento.h"

// The run's work folder, emptied and created afresh: "tmp-atualizacao" in
// the installation for an update, a new private folder under the temporary
// directory for the general installer, named after prefixo. pasta is set before anything can
// fail, so the caller's guard removes whatever was made. CONTINUA, or
// falha's status.
int prepararPastaDeTrabalho(bool instaladorGeral, const std::filesystem::path& pastaDoInstalador,
                            const std::string& prefixo, std::filesystem::path& pasta);

// Fetches the release document of the product idProduto (named nome to the
// user) at endereco, reads it (lerDocumento) and
// reports what it says. The run ends here when nothing
// is published or the document is invalid apart from its package;
// otherwise CONTINUA with the reading, whose version is valid: whether it
// is newer, and what an invalid package means then, the decision judges.
int consultarUltima(const std::string& idProduto, const std::string& nome,
                    const std::string& endereco, bool teste, Leitura& leitura);
