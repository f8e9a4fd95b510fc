#pragma once
#include <string>
#include <vector>

// Every external command starts here, through criarFilho: the child never
// runs our signal handlers and dies with the installer.

// Runs one command through the shell, every argument quoted, the program
// name first. Silent: both output streams go to /dev/null. Returns the raw
// wait status (-1 when it could not start); 0 means success.
int rodar(const std::vector<std::string>& argumentos, bool silencioso);

// The first line the command writes on its standard output, without its
// line end; "" when it writes none or cannot start. Its messages are dropped.
std::string primeiraLinhaDe(const std::vector<std::string>& argumentos);

// Starts programa in pasta in the background, detached from the installer
// (it outlives it, and a closed terminal does not end it); its output goes
// to /dev/null.
void iniciarSolto(const std::string& pasta, const std::string& programa);
