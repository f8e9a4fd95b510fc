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

namespace {

const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP};

// Fixed slots: the handler may neither allocate nor lock.
constexpr int VAGAS = 4;
constexpr size_t TAMANHO = 4096;
char apagar[VAGAS][TAMANHO];
std::atomic<pid_t> comando{0};
volatile sig_atomic_t anotado = 0;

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

void anotar(int sinal) { anotado = sinal; }

struct sigaction antesDeAdiar[3];
bool adiado[3];

// Installs the handler for each signal not ignored; keeps what was there.
void instalar(void (*tratador)(int), int flags, struct sigaction* anteriores, bool* trocados) {
  struct sigaction nova {};
  nova.sa_handler = tratador;
  nova.sa_flags = flags;
  sigemptyset(&nova.sa_mask);
  for (int s : SINAIS) sigaddset(&nova.sa_mask, s);
  for (int i = 0; i < 3; i++) {
    struct sigaction atual {};
    trocados[i] = false;
    if (sigaction(SINAIS[i], nullptr, &atual) != 0 || atual.sa_handler == SIG_IGN) continue;
    if (anteriores) anteriores[i] = atual;
    trocados[i] = sigaction(SINAIS[i], &nova, nullptr) == 0;
  }
}

void bloquearSinais(bool bloquear) {
  sigset_t conjunto;
  sigemptyset(&conjunto);
  for (int s : SINAIS) sigaddset(&conjunto, s);
  pthread_sigmask(bloquear ? SIG_BLOCK : SIG_UNBLOCK, &conjunto, nullptr);
}

void sinaisPadraoNoFilho() {
  for (int s : SINAIS) {
    struct sigaction atual {};
    if (sigaction(s, nullptr, &atual) == 0 && atual.sa_handler != SIG_IGN) signal(s, SIG_DFL);
  }
  bloquearSinais(false);
}

}  // namespace

void prepararSinais() {
  bool trocados[3];
  instalar(encerrar, 0, nullptr, trocados);
}

void apagarSeInterrompido(const std::filesystem::path& caminho) {
  const std::string& texto = caminho.native();
  if (texto.empty() || texto.size() >= TAMANHO) return;
  bloquearSinais(true);
  for (char* vaga : apagar) {
    if (vaga[0]) continue;
    std::memcpy(vaga, texto.c_str(), texto.size() + 1);
    break;
  }
  bloquearSinais(false);
}

void esquecerSeInterrompido(const std::filesystem::path& caminho) {
  bloquearSinais(true);
  for (char* vaga : apagar)
    if (caminho.native() == vaga) vaga[0] = '\0';
  bloquearSinais(false);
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

SinaisAdiados::SinaisAdiados() {
  anotado = 0;
  instalar(anotar, SA_RESTART, antesDeAdiar, adiado);
}

SinaisAdiados::~SinaisAdiados() {
  for (int i = 0; i < 3; i++)
    if (adiado[i]) sigaction(SINAIS[i], &antesDeAdiar[i], nullptr);
  if (anotado) raise(anotado);
}

int SinaisAdiados::recebido() { return anotado; }

void SinaisAdiados::tratado() { anotado = 0; }
