#pragma once
#include <string>
#include <vector>

// The argument quoted for the POSIX shell: between single quotes, each
// single quote inside written as '\''.
std::string aspas(const std::string& s);

// Runs one external command through the shell, every argument quoted, the
// program name first. Silent: both output streams go to /dev/null.
// Returns system()'s raw status; 0 means success.
int rodar(const std::vector<std::string>& argumentos, bool silencioso);

// curl and tar must be there; CONTINUA-style: -1 to go on, else falha's status.
int conferirFerramentas();
