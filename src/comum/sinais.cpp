#include "comum/sinais.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "tela/tela.h"

namespace {

const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP};

// Fixed slots: the handler may neither allocate nor lock.
constexpr int VAGAS = 4;
constexpr size_t TAMANHO = 4096;
char apagar[VAGAS][TAMANHO];
std::atomic<void (*)()> acoes[VAGAS];
std::atomic<pid_t> comando{0};
static_assert(std::atomic<void (*)()>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "read in a signal handler");

// What the innermost SinaisAdiados and CtrlCEncerraTransferencia noted.
volatile sig_atomic_t adiado = 0;
volatile sig_atomic_t ctrlC = 0;
volatile sig_atomic_t ctrlCNaExecucao = 0;

bool pontos(const char* nome) {
  return nome[0] == '.' && (nome[1] == '\0' || (nome[1] == '.' && nome[2] == '\0'));
}

// Empties an open folder with raw getdents64 (readdir may allocate).
// Removing while listing may hide entries, so passes repeat until one
// finds nothing or removes nothing.
void esvaziar(int pasta, int profundidade) {
  if (profundidade > 64) return;
  alignas(dirent64) char lote[2048];
  for (;;) {
    lseek(pasta, 0, SEEK_SET);
    int vistos = 0, removidos = 0;
    long n;
    while ((n = syscall(SYS_getdents64, pasta, lote, sizeof lote)) > 0) {
      for (long i = 0; i < n;) {
        const dirent64* d = reinterpret_cast<const dirent64*>(lote + i);
        i += d->d_reclen;
        if (pontos(d->d_name)) continue;
        vistos++;
        if (unlinkat(pasta, d->d_name, 0) == 0) {
          removidos++;
          continue;
        }
        int sub = openat(pasta, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        esvaziar(sub, profundidade + 1);
        close(sub);
        if (unlinkat(pasta, d->d_name, AT_REMOVEDIR) == 0) removidos++;
      }
    }
    if (vistos == 0 || removidos == 0) return;
  }
}

void apagarArvore(const char* caminho) {
  if (unlink(caminho) == 0) return;
  int pasta = open(caminho, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (pasta < 0) return;
  esvaziar(pasta, 0);
  close(pasta);
  rmdir(caminho);
}

// Only async-signal-safe calls from here on.
void encerrar(int sinal) {
  for (auto& acao : acoes) {
    void (*a)() = acao.load();
    if (a) a();
  }
  pid_t pid = comando.load();
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (char* caminho : apagar)
    if (caminho[0]) apagarArvore(caminho);
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  sigaction(sinal, &padrao, nullptr);
  // Still blocked in here: delivered with its default action on return,
  // so the exit status tells the signal.
  raise(sinal);
}

void anotarAdiado(int sinal) { adiado = sinal; }

void anotarCtrlC(int) { ctrlC = ctrlCNaExecucao = 1; }

void bloquearSinais(bool bloquear) {
  sigset_t conjunto;
  sigemptyset(&conjunto);
  for (int s : SINAIS) sigaddset(&conjunto, s);
  pthread_sigmask(bloquear ? SIG_BLOCK : SIG_UNBLOCK, &conjunto, nullptr);
}

// The three blocked in this thread while it lives, then the mask as it was.
class Bloqueio {
 public:
  Bloqueio() {
    sigset_t conjunto;
    sigemptyset(&conjunto);
    for (int s : SINAIS) sigaddset(&conjunto, s);
    pthread_sigmask(SIG_BLOCK, &conjunto, &antes_);
  }
  ~Bloqueio() { pthread_sigmask(SIG_SETMASK, &antes_, nullptr); }
  Bloqueio(const Bloqueio&) = delete;
  Bloqueio& operator=(const Bloqueio&) = delete;

 private:
  sigset_t antes_;
};

void sinaisPadraoNoFilho() {
  for (int s : SINAIS) {
    struct sigaction atual {};
    if (sigaction(s, nullptr, &atual) == 0 && atual.sa_handler != SIG_IGN) signal(s, SIG_DFL);
  }
  bloquearSinais(false);
}

}  // namespace

namespace detalhe {

// Modes only ever replace handlers, never SIG_IGN: a signal ignored at
// start-up stays ignored however they nest.
void TrocaDeSinais::instalar(void (*tratador)(int), bool soCtrlC, int flags) {
  struct sigaction nova {};
  nova.sa_handler = tratador;
  nova.sa_flags = flags;
  sigemptyset(&nova.sa_mask);
  for (int s : SINAIS) sigaddset(&nova.sa_mask, s);
  for (int i = 0; i < 3; i++) {
    trocados_[i] = false;
    if (soCtrlC && SINAIS[i] != SIGINT) continue;
    if (sigaction(SINAIS[i], nullptr, &anteriores_[i]) != 0) continue;
    if (anteriores_[i].sa_handler == SIG_IGN) continue;
    trocados_[i] = sigaction(SINAIS[i], &nova, nullptr) == 0;
  }
}

void TrocaDeSinais::desfazer() {
  for (int i = 0; i < 3; i++) {
    if (trocados_[i]) sigaction(SINAIS[i], &anteriores_[i], nullptr);
    trocados_[i] = false;
  }
}

}  // namespace detalhe

SinaisEncerram::SinaisEncerram() { troca_.instalar(encerrar, false, 0); }

void prepararSinais() {
  // Never destroyed, so that a signal while the program exits still cleans
  // up; in static storage, so that no leak checker counts it.
  alignas(SinaisEncerram) static unsigned char lugar[sizeof(SinaisEncerram)];
  static SinaisEncerram* todaAExecucao = new (lugar) SinaisEncerram;
  (void)todaAExecucao;
}

// A noted signal changes hands with the three blocked, so that none is
// lost or noted in the wrong scope between the two steps.
SinaisAdiados::SinaisAdiados() {
  Bloqueio bloqueio;
  anotadoAntes_ = adiado;
  adiado = 0;
  troca_.instalar(anotarAdiado, false, SA_RESTART);
}

SinaisAdiados::~SinaisAdiados() {
  int sinal;
  {
    Bloqueio bloqueio;
    sinal = adiado;
    adiado = anotadoAntes_;
    troca_.desfazer();
  }
  if (sinal) raise(sinal);
}

int SinaisAdiados::recebido() { return adiado; }

void SinaisAdiados::tratado() { adiado = 0; }

// Without SA_RESTART, so that the transfer's poll and waits return at once.
CtrlCEncerraTransferencia::CtrlCEncerraTransferencia() {
  Bloqueio bloqueio;
  anotadoAntes_ = ctrlC;
  ctrlC = 0;
  troca_.instalar(anotarCtrlC, true, 0);
}

CtrlCEncerraTransferencia::~CtrlCEncerraTransferencia() {
  Bloqueio bloqueio;
  ctrlC = anotadoAntes_;
  troca_.desfazer();
}

bool CtrlCEncerraTransferencia::recebido() { return ctrlC != 0; }

bool CtrlCEncerraTransferencia::encerrouAlguma() { return ctrlCNaExecucao != 0; }

void apagarSeInterrompido(const std::filesystem::path& caminho) {
  const std::string& texto = caminho.native();
  if (texto.empty() || texto.size() >= TAMANHO) return;
  Bloqueio bloqueio;
  for (char* vaga : apagar) {
    if (vaga[0]) continue;
    std::memcpy(vaga, texto.c_str(), texto.size() + 1);
    break;
  }
}

void esquecerSeInterrompido(const std::filesystem::path& caminho) {
  Bloqueio bloqueio;
  for (char* vaga : apagar)
    if (caminho.native() == vaga) vaga[0] = '\0';
}

void aoEncerrar(void (*acao)()) {
  Bloqueio bloqueio;
  for (auto& a : acoes)
    if (a.load() == acao) return;
  for (auto& a : acoes) {
    if (a.load()) continue;
    a.store(acao);
    return;
  }
}

bool iniciarTela() {
  aoEncerrar(Tela::detalhe::devolverTerminal);
  return Tela::iniciar();
}

void comandoEmCurso(pid_t pid) { comando.store(pid); }

pid_t criarFilho(int sinalDaMorte) {
  pid_t pai = getpid();
  bloquearSinais(true);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, sinalDaMorte);
    if (getppid() != pai) _exit(127);
    sinaisPadraoNoFilho();
    return 0;
  }
  if (pid > 0) comandoEmCurso(pid);
  bloquearSinais(false);
  return pid;
}

std::thread linhaSemSinais(std::function<void()> trabalho) {
  sigset_t todos, antes;
  sigfillset(&todos);
  pthread_sigmask(SIG_BLOCK, &todos, &antes);  // the new thread inherits the mask
  std::thread linha;
  try {
    linha = std::thread(std::move(trabalho));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return linha;
}
