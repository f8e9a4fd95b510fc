#pragma once
#include <string>

#include "produtos/catalogo.h"

// The folder a release is packed from, judged by the installer's own rules:
// the folder it installs from, the names it skips, the launcher it starts,
// the icon of the shortcut. Prints every problem; false when customers
// would get a broken installation, warnings only otherwise.
bool arvoreInstalavel(const std::string& pasta, const Produto& produto);
