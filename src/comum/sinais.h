#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <thread>

// Ctrl-C, kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) end the run
// as their default action does, but first stop the running command and
// remove what the run asked to remove: its work folder, a copy half made,
// its lock file. Signals ignored by whoever started us stay ignored.
void prepararSinais();

// Paths removed, with everything under them, when a signal ends the run.
void apagarSeInterrompido(const std::filesystem::path& caminho);
void esquecerSeInterrompido(const std::filesystem::path& caminho);

// The external command running now (0: none); it is killed first.
void comandoEmCurso(pid_t pid);

// fork for an external command: the child never runs our handlers (it
// gets the default actions back) and receives sinalDaMorte when the
// installer dies, however it dies; in the parent the child becomes the
// command in course. Returns fork's result.
pid_t criarFilho(int sinalDaMorte);

// A thread with every signal blocked from its first instruction, so that
// they all reach the main thread, whose handlers stop the run. Not
// joinable when the system could not make one.
std::thread linhaSemSinais(std::function<void()> trabalho);

// While one lives, those signals are only noted: the application looks at
// recebido() between two files, stops and rolls back. When it ends, a
// noted signal that nobody took (tratado()) ends the run as above.
class SinaisAdiados {
 public:
  SinaisAdiados();
  ~SinaisAdiados();
  SinaisAdiados(const SinaisAdiados&) = delete;
  SinaisAdiados& operator=(const SinaisAdiados&) = delete;
  static int recebido();  // the signal noted, or 0
  void tratado();
};
