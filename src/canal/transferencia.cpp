#include "canal/transferencia.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comum/sinais.h"
#include "comum/texto.h"

namespace {

using Relogio = std::chrono::steady_clock;

// curl writes this line to its standard error when it ends: the last HTTP
// status and where the redirections led.
const char MARCA[] = "@@instalador ";

// -q first: the user's ~/.curlrc is never read (it could say "insecure").
// Only https, also after a redirection; the server's address is never a
// globbing pattern. Unbuffered, so what arrived is ours even if curl is
// stopped.
std::vector<std::string> linhaDeComando(const Pedido& p) {
  std::vector<std::string> a = {
      "curl",        "-q",       "--proto", "=https", "--proto-redir", "=https", "--globoff",
      "--no-buffer", "--write-out",
      std::string("%{stderr}") + MARCA + "%{response_code} %{url_effective}\\n"};
  a.insert(a.end(), p.opcoes.begin(), p.opcoes.end());
  a.push_back("--url");
  a.push_back(p.url);
  return a;
}

pid_t iniciarCurl(const Pedido& p, int saida, int erros) {
  std::vector<std::string> argumentos = linhaDeComando(p);
  std::vector<char*> argv;
  for (std::string& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A curl left waiting on a silent site must not outlive the installer.
  pid_t pid = criarFilho(SIGTERM);
  if (pid != 0) return pid;
  // curl never reads the keys meant for the installer.
  int nulo = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nulo < 0 || dup2(nulo, STDIN_FILENO) < 0 || dup2(saida, STDOUT_FILENO) < 0 ||
      dup2(erros, STDERR_FILENO) < 0)
    _exit(127);
  execvp("curl", argv.data());
  _exit(127);
}

bool caractereDaBarra(char c) { return std::strchr(" #%.0123456789-=Oo", c) != nullptr; }

// curl's standard error, piece by piece (a piece ends at a line feed or a
// carriage return). Its progress bar redraws itself with carriage returns
// and is passed on as it is; every other piece is a message, which may
// quote the server, and is passed on without controls.
class MensagensDoCurl {
 public:
  explicit MensagensDoCurl(bool mostrar) : mostrar(mostrar) {}

  std::string enderecoFinal;  // where the redirections led

  void receber(const char* dados, size_t n, Transferencia& t) {
    pendente.append(dados, n);
    size_t fim;
    while ((fim = pendente.find_first_of("\r\n")) != std::string::npos) {
      peca(pendente.substr(0, fim), pendente[fim], t);
      pendente.erase(0, fim + 1);
    }
  }

  void terminar(Transferencia& t) {
    if (!pendente.empty()) peca(pendente, '\n', t);
    pendente.clear();
  }

 private:
  void peca(const std::string& texto, char final, Transferencia& t) {
    size_t marca = texto.find(MARCA);
    if (marca != std::string::npos) {
      t.codigoHttp = std::atoi(texto.c_str() + marca + sizeof MARCA - 1);
      size_t espaco = texto.find(' ', marca + sizeof MARCA - 1);
      enderecoFinal = espaco == std::string::npos ? "" : texto.substr(espaco + 1);
      if (marca > 0) peca(texto.substr(0, marca), final, t);
      return;
    }
    bool barra = true;
    for (char c : texto) barra = barra && caractereDaBarra(c);
    if (barra) {
      if (mostrar) escrever(texto + final);
      return;
    }
    std::string limpo = semControles(texto);
    t.erros += limpo + "\n";
    if (mostrar) escrever(limpo + "\n");
  }

  static void escrever(const std::string& s) {
    ssize_t escritos = write(STDERR_FILENO, s.data(), s.size());
    (void)escritos;
  }

  bool mostrar;
  std::string pendente;
};

// "https://host:porta" of an address, letters lowered.
std::string origem(const std::string& url) {
  size_t inicio = url.find("://");
  if (inicio == std::string::npos) return minusculas(url);
  return minusculas(url.substr(0, url.find('/', inicio + 3)));
}

bool fechaSeAcabou(pollfd& f, ssize_t lidos) {
  if (lidos > 0 || (lidos < 0 && (errno == EINTR || errno == EAGAIN))) return false;
  close(f.fd);
  f.fd = -1;
  return true;
}

// curl's exit status (-1: killed or lost); interrompido when Ctrl-C killed it.
int esperarCurl(pid_t pid, bool& interrompido) {
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  interrompido = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct alignas(4096) Pedaco {
  char bytes[1048576];
};

// The loop over curl's two pipes and, in the full screen, the keyboard.
// Returns how the installer ended the transfer, or completa when curl ended
// on its own.
Fim acompanhar(const Pedido& p, pollfd* fds, Transferencia& t, MensagensDoCurl& mensagens) {
  std::unique_ptr<Pedaco> buffer(new Pedaco);
  const auto limiteParado = std::chrono::seconds(p.segundosSemDados);
  auto ultimoKilobyte = Relogio::now();
  uint64_t marco = 0;
  auto proximoDesenho = Relogio::now();
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (CtrlCEncerraTransferencia::recebido()) return Fim::interrompida;
    auto agora = Relogio::now();
    // A server that drips a byte now and then is as stuck as a silent one.
    if (p.segundosSemDados > 0 && agora - ultimoKilobyte >= limiteParado) return Fim::parada;
    if (p.andamento && agora >= proximoDesenho) {
      p.andamento(t.bytes);
      proximoDesenho = agora + std::chrono::milliseconds(300);
    }
    if (poll(fds, p.cancelar ? 3 : 2, 300) <= 0) continue;
    if (fds[0].revents) {
      ssize_t lidos = read(fds[0].fd, buffer->bytes, sizeof buffer->bytes);
      if (!fechaSeAcabou(fds[0], lidos) && lidos > 0) {
        if (t.bytes + lidos > p.limite) return Fim::grandeDemais;
        if (!p.receber(buffer->bytes, lidos)) return Fim::naoGuardou;
        t.bytes += lidos;
        if (t.bytes >= marco + 1024) {
          marco = t.bytes;
          ultimoKilobyte = Relogio::now();
        }
      }
    }
    if (fds[1].revents) {
      ssize_t lidos = read(fds[1].fd, buffer->bytes, sizeof buffer->bytes);
      if (!fechaSeAcabou(fds[1], lidos) && lidos > 0) mensagens.receber(buffer->bytes, lidos, t);
    }
    if (p.cancelar && fds[2].revents && p.cancelar()) return Fim::cancelada;
  }
  return Fim::completa;
}

}  // namespace

Transferencia transferir(const Pedido& p) {
  Transferencia t;
  int dados[2], erros[2];
  if (pipe2(dados, O_CLOEXEC) != 0) return t;
  if (pipe2(erros, O_CLOEXEC) != 0) {
    close(dados[0]);
    close(dados[1]);
    return t;
  }
  fcntl(dados[0], F_SETPIPE_SZ, 1048576);  // fewer, larger reads; a hint only
  // Ctrl-C ends the transfer, not the installer: the run then reports it
  // like any other failed download.
  CtrlCEncerraTransferencia ctrlC;
  pid_t pid = iniciarCurl(p, dados[1], erros[1]);
  close(dados[1]);
  close(erros[1]);
  pollfd fds[3] = {{dados[0], POLLIN, 0}, {erros[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  MensagensDoCurl mensagens(p.mostrarErros);
  if (pid < 0) {
    close(dados[0]);
    close(erros[0]);
    return t;
  }
  t.fim = acompanhar(p, fds, t, mensagens);
  if (t.fim != Fim::completa) kill(pid, SIGTERM);
  for (int i = 0; i < 2; i++)
    if (fds[i].fd >= 0) close(fds[i].fd);
  bool curlInterrompido = false;
  t.statusCurl = esperarCurl(pid, curlInterrompido);
  comandoEmCurso(0);
  mensagens.terminar(t);
  if (t.fim != Fim::completa) return t;
  if (curlInterrompido || CtrlCEncerraTransferencia::recebido())
    t.fim = Fim::interrompida;
  else if (t.statusCurl != 0)
    t.fim = Fim::curlFalhou;
  else if (origem(mensagens.enderecoFinal) != origem(p.url))
    t.fim = Fim::outroEndereco;
  return t;
}

Transferencia transferirTexto(Pedido p, std::string& texto) {
  p.receber = [&texto](const char* dados, size_t n) {
    texto.append(dados, n);
    return true;
  };
  return transferir(p);
}

int segundosSemDados() {
  const char* valor = std::getenv("INSTALADOR_SEGUNDOS_SEM_DADOS");
  int segundos = valor ? std::atoi(valor) : 0;
  return segundos > 0 && segundos < 60 ? segundos : 60;
}

bool conexaoCaiu(const Transferencia& t) {
  if (t.fim != Fim::curlFalhou) return false;
  switch (t.statusCurl) {
    case 5:   // proxy or host name not found
    case 6:
    case 7:   // no connection
    case 16:  // HTTP/2 framing
    case 18:  // body cut short
    case 28:  // time-out
    case 35:  // TLS handshake
    case 52:  // empty reply
    case 55:  // send failed
    case 56:  // receive failed
    case 92:  // HTTP/2 stream
      return true;
  }
  return false;
}

std::string motivo(const Transferencia& t) {
  switch (t.fim) {
    case Fim::interrompida: return "interrompido pelo usuário (Ctrl-C).";
    case Fim::parada:
      return "nada chegou do site em " + std::to_string(segundosSemDados()) + " segundos.";
    case Fim::grandeDemais: return "o site mandou mais do que o tamanho publicado.";
    case Fim::outroEndereco: return "o site mandou para outro endereço.";
    case Fim::naoGuardou: return "não consegui gravar o que chegou (o disco está cheio?).";
    case Fim::naoComecou: return "não consegui rodar o curl.";
    case Fim::cancelada: return "cancelado.";
    case Fim::completa: break;
    case Fim::curlFalhou: break;
  }
  switch (t.statusCurl) {
    case 22: return "o site respondeu com o erro HTTP " + std::to_string(t.codigoHttp) + ".";
    case 60:
    case 77:
    case 83:
    case 90:
    case 91: return "o certificado do site não é confiável.";
    case 1:
      return t.codigoHttp >= 300 && t.codigoHttp < 400 ? "o site mandou para um endereço sem https."
                                                       : "o endereço não usa https.";
  }
  if (conexaoCaiu(t)) return "sem conexão com o site.";
  return "o curl terminou com o status " + std::to_string(t.statusCurl) + ".";
}
