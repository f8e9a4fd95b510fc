#pragma once
#include <string>
#include <vector>

// Every external command starts here, through criarFilho: the child never
// runs our signal handlers and dies with the installer.

// Runs one command through the shell, every argument quoted, the program
// name first. Silent: both output streams go to /dev/null. Returns the raw
// wait status (-1 when it could not start); 0 means success.
int rodar(const std::vector<std::string>& argumentos, bool silencioso);

// Runs one command like rodar, its standard output dropped and its
// standard error read: the first `linhas` lines are kept in erros, the rest
// read and dropped (a full disk can make tar complain once per file).
// Returns the raw wait status; total gets how many lines there were.
int rodarGuardandoErros(const std::vector<std::string>& argumentos, size_t linhas,
                        std::vector<std::string>& erros, size_t& total);

// The first line the command writes on its standard output, without its
// line end; "" when it writes none or cannot start. Its messages are dropped.
std::string primeiraLinhaDe(const std::vector<std::string>& argumentos);

// Starts programa in pasta in the background, detached from the installer
// (it outlives it, and a closed terminal does not end it); its output goes
// to /dev/null.
void iniciarSolto(const std::string& pasta, const std::string& programa);
