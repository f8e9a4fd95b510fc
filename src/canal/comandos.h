#pragma once
#include <string>
#include <vector>

#include "comum/texto.h"

// Runs one external command through the shell, every argument quoted, the
// program name first. Silent: both output streams go to /dev/null.
// Returns the raw wait status (-1 when it could not start); 0 means success.
int rodar(const std::vector<std::string>& argumentos, bool silencioso);

// curl and tar must be there: CONTINUA, or falha's status.
int conferirFerramentas();
