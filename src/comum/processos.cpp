#include "comum/processos.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "comum/sinais.h"
#include "comum/texto.h"

namespace {

// "exec" makes the shell become the command, so that the command itself
// carries the death signal.
std::string linhaDeComando(const std::vector<std::string>& argumentos, bool silencioso) {
  std::string linha = "exec";
  for (const std::string& a : argumentos) linha += ' ' + aspas(a);
  if (silencioso) linha += " >/dev/null 2>&1";
  return linha;
}

// The shell child, with its standard output on saida when saida >= 0 and
// its standard error on erros when erros >= 0.
pid_t iniciar(const std::string& linha, int saida, int erros = -1) {
  // However the installer ends, kill -9 included, its command ends too.
  pid_t filho = criarFilho(SIGKILL);
  if (filho != 0) return filho;
  if (saida >= 0 && dup2(saida, STDOUT_FILENO) < 0) _exit(127);
  if (erros >= 0 && dup2(erros, STDERR_FILENO) < 0) _exit(127);
  execl("/bin/sh", "sh", "-c", linha.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

int esperar(pid_t filho) {
  int status = 0;
  pid_t fim;
  do fim = waitpid(filho, &status, 0);
  while (fim < 0 && errno == EINTR);
  comandoEmCurso(0);
  return fim < 0 ? -1 : status;
}

}  // namespace

int rodar(const std::vector<std::string>& argumentos, bool silencioso) {
  pid_t filho = iniciar(linhaDeComando(argumentos, silencioso), -1);
  return filho < 0 ? -1 : esperar(filho);
}

int rodarGuardandoErros(const std::vector<std::string>& argumentos, size_t linhas,
                        std::vector<std::string>& erros, size_t& total) {
  erros.clear();
  total = 0;
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return -1;
  pid_t filho = iniciar(linhaDeComando(argumentos, false) + " >/dev/null", -1, tubo[1]);
  close(tubo[1]);
  std::string linha;
  char pedaco[4096];
  for (ssize_t n; filho > 0 && (n = read(tubo[0], pedaco, sizeof pedaco)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (ssize_t i = 0; i < n; i++) {
      if (pedaco[i] != '\n') {
        if (linha.size() < 1024) linha += pedaco[i];
        continue;
      }
      if (total++ < linhas) erros.push_back(linha);
      linha.clear();
    }
  }
  if (!linha.empty() && total++ < linhas) erros.push_back(linha);
  close(tubo[0]);
  return filho < 0 ? -1 : esperar(filho);
}

std::string primeiraLinhaDe(const std::vector<std::string>& argumentos) {
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return "";
  pid_t filho = iniciar(linhaDeComando(argumentos, false) + " 2>/dev/null", tubo[1]);
  close(tubo[1]);
  std::string saida;
  char pedaco[4096];
  // Only the first line is kept; the rest is read so the command never
  // blocks on a full pipe.
  for (ssize_t n; filho > 0 && (n = read(tubo[0], pedaco, sizeof pedaco)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (saida.size() < 4096) saida.append(pedaco, static_cast<size_t>(n));
  }
  close(tubo[0]);
  if (filho > 0) esperar(filho);
  saida = saida.substr(0, saida.find('\n'));
  if (!saida.empty() && saida.back() == '\r') saida.pop_back();
  return saida;
}

void iniciarSolto(const std::string& pasta, const std::string& programa) {
  // The inner shell leaves the program running in the background and ends
  // at once; a process it forks does not inherit the death signal.
  rodar({"sh", "-c", "cd \"$1\" && nohup \"$2\" >/dev/null 2>&1 &", "sh", pasta, programa}, false);
}
