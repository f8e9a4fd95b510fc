#pragma once
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <thread>

// The one owner of Ctrl-C, kill and a closed terminal (SIGINT, SIGTERM,
// SIGHUP). What they do is set by the modes below: each one lives as long
// as its scope, nests inside any other and, when it ends, puts back exactly
// what it replaced. Under every mode, a signal ignored by whoever started
// us (nohup) stays ignored.
//
// A signal that ends the run first runs the clean-ups: the registered
// actions (the terminal given back before anything that may take time),
// then the running command is killed, then the registered paths are
// removed. Then the signal's default action ends the process, so the exit
// status tells the signal.

namespace detalhe {

// What a mode put in place of the handlers, undone when it ends (or by
// desfazer, once).
class TrocaDeSinais {
 public:
  TrocaDeSinais() = default;
  ~TrocaDeSinais() { desfazer(); }
  TrocaDeSinais(const TrocaDeSinais&) = delete;
  TrocaDeSinais& operator=(const TrocaDeSinais&) = delete;
  void instalar(void (*tratador)(int), bool soCtrlC, int flags);
  void desfazer();

 private:
  struct sigaction anteriores_[3] = {};
  bool trocados_[3] = {false, false, false};
};

}  // namespace detalhe

// The signals end the run, after the clean-ups above.
class SinaisEncerram {
 public:
  SinaisEncerram();

 private:
  detalhe::TrocaDeSinais troca_;
};

// The mode for the whole run: signals end it from here until the process
// exits, static destructors included.
void prepararSinais();

// While one lives, those signals are only noted: the application looks at
// recebido() between two files, stops and rolls back. When it ends, a
// noted signal that nobody took (tratado()) goes to the mode around it:
// under SinaisEncerram, it ends the run. A SinaisAdiados inside another
// notes its own signals; the outer one's come back when it ends.
class SinaisAdiados {
 public:
  SinaisAdiados();
  ~SinaisAdiados();
  SinaisAdiados(const SinaisAdiados&) = delete;
  SinaisAdiados& operator=(const SinaisAdiados&) = delete;
  static int recebido();  // the signal noted, or 0
  void tratado();

 private:
  int anotadoAntes_ = 0;
  detalhe::TrocaDeSinais troca_;
};

// While a transfer runs, Ctrl-C ends the transfer, not the installer: it is
// only noted, and the run reports the transfer as interrupted. SIGTERM and
// SIGHUP keep what the mode around gives them.
class CtrlCEncerraTransferencia {
 public:
  CtrlCEncerraTransferencia();
  ~CtrlCEncerraTransferencia();
  CtrlCEncerraTransferencia(const CtrlCEncerraTransferencia&) = delete;
  CtrlCEncerraTransferencia& operator=(const CtrlCEncerraTransferencia&) = delete;
  static bool recebido();  // Ctrl-C came while the innermost one lives
  static bool encerrouAlguma();  // Ctrl-C ended a transfer at some time in this run

 private:
  int anotadoAntes_ = 0;
  detalhe::TrocaDeSinais troca_;
};

// Paths removed, with everything under them, when a signal ends the run.
void apagarSeInterrompido(const std::filesystem::path& caminho);
void esquecerSeInterrompido(const std::filesystem::path& caminho);

// An action run when a signal ends the run, once, however often
// registered; it must be async-signal-safe. At most four.
void aoEncerrar(void (*acao)());

// Opens the full-screen session (Tela::iniciar) with the terminal given
// back when a signal ends the run.
bool iniciarTela();

// The external command running now (0: none); it is killed before the
// paths are removed.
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
