#include "canal/comandos.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "comum/console.h"
#include "comum/sinais.h"

// "exec" makes the shell become the command, so that the command itself
// carries the death signal set below.
static std::string linhaDeComando(const std::vector<std::string>& argumentos, bool silencioso) {
  std::string linha = "exec";
  for (const std::string& a : argumentos) linha += ' ' + aspas(a);
  if (silencioso) linha += " >/dev/null 2>&1";
  return linha;
}

int rodar(const std::vector<std::string>& argumentos, bool silencioso) {
  std::string linha = linhaDeComando(argumentos, silencioso);
  // However the installer ends, kill -9 included, its command ends too.
  pid_t filho = criarFilho(SIGKILL);
  if (filho == 0) {
    execl("/bin/sh", "sh", "-c", linha.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (filho < 0) return -1;
  int status = 0;
  pid_t fim;
  do fim = waitpid(filho, &status, 0);
  while (fim < 0 && errno == EINTR);
  comandoEmCurso(0);
  return fim < 0 ? -1 : status;
}

int conferirFerramentas() {
  if (rodar({"curl", "--version"}, true) != 0)
    return falha("não achei o programa 'curl' (necessário para baixar). Instale o curl e tente de novo.");
  if (rodar({"tar", "--version"}, true) != 0)
    return falha("não achei o programa 'tar' (necessário para abrir o pacote). Instale o tar e tente de novo.");
  return CONTINUA;
}
