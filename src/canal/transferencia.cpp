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
#include <algorithm>
#include <deque>
#include <memory>

#include "comum/sinais.h"
#include "comum/texto.h"

namespace {

using Relogio = std::chrono::steady_clock;

// Slower than this over a whole stall window, a transfer is given up.
const uint64_t BYTES_POR_SEGUNDO_MINIMO = 1024;

// curl writes these lines to its standard error when it ends: the HTTP
// status and, for a redirection, where it leads (curl never follows one
// itself: each hop is checked before it is contacted); then OpenSSL's
// verdict on the certificate and the size of the headers, which tell
// apart causes that share one curl status.
const char MARCA[] = "@@instalador ";
const char MARCA_DA_CONEXAO[] = "@@instalador-conexao ";

// -q first: the user's ~/.curlrc is never read (it could say "insecure").
// Only https, also after a redirection; the server's address is never a
// globbing pattern. Unbuffered, so what arrived is ours even if curl is
// stopped.
std::vector<std::string> linhaDeComando(const Pedido& p) {
  std::vector<std::string> a = {"curl", "-q"};
  const size_t vezes = std::max<size_t>(1, p.porTransferencia.size());
  for (size_t i = 0; i < vezes; i++) {
    // After --next curl forgets every option: each transfer gets them all.
    if (i > 0) a.push_back("--next");
    a.insert(a.end(), {"--proto", "=https", "--proto-redir", "=https", "--globoff", "--no-buffer",
                       "--max-redirs", "0", "--write-out",
                       std::string("%{stderr}") + MARCA + "%{response_code} %{redirect_url}\\n" +
                           MARCA_DA_CONEXAO + "%{ssl_verify_result} %{size_header}\\n"});
    a.insert(a.end(), p.opcoes.begin(), p.opcoes.end());
    if (i < p.porTransferencia.size())
      a.insert(a.end(), p.porTransferencia[i].begin(), p.porTransferencia[i].end());
    a.push_back("--url");
    a.push_back(p.url);
  }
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

  std::string enderecoFinal;  // where a redirection leads; empty for none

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
    size_t conexao = texto.find(MARCA_DA_CONEXAO);
    if (conexao != std::string::npos) {
      char* resto;
      t.resultadoDoCertificado =
          std::strtol(texto.c_str() + conexao + sizeof MARCA_DA_CONEXAO - 1, &resto, 10);
      t.bytesDosCabecalhos = std::strtoull(resto, nullptr, 10);
      if (conexao > 0) peca(texto.substr(0, conexao), final, t);
      return;
    }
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

bool fechaSeAcabou(int& fd, ssize_t lidos) {
  if (lidos > 0 || (lidos < 0 && (errno == EINTR || errno == EAGAIN))) return false;
  close(fd);
  fd = -1;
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

// Where a redirection answer leads, once checked (https, the site first
// asked) and before anything goes there; "" when the transfer ends here,
// with t saying why.
std::string proximoSalto(Transferencia& t, const std::string& pedido, int saltos) {
  if (t.fim != Fim::curlFalhou || t.statusCurl != 47 || t.redirecionamento.empty()) return "";
  if (minusculas(t.redirecionamento.substr(0, 8)) != "https://") {
    t.statusCurl = 1;  // a redirection away from https
    return "";
  }
  if (origem(t.redirecionamento) != origem(pedido)) {
    t.fim = Fim::outroEndereco;
    return "";
  }
  if (saltos >= 5) return "";  // curl's 47 stays: too many
  return t.redirecionamento;
}

// One transfer under way: its curl's pipes, what it brought, and the last
// window of its progress. A redirection is followed by a new curl, whose
// hop starts its own stall window.
struct EmCurso {
  EmCurso(const Pedido& p, Transferencia& t)
      : p(p), pedido(p.url), t(t), mensagens(p.mostrarErros) {}
  Pedido p;            // its url: the hop under way
  std::string pedido;  // the address asked for, whose site every hop keeps
  int saltos = 0;
  Transferencia& t;
  MensagensDoCurl mensagens;
  pid_t pid = -1;
  int fds[2] = {-1, -1};  // body, curl's messages
  bool ativa = false;     // still followed by the loop
  // (when, bytes so far), reaching back one window: a server that drips
  // bytes now and then is as stuck as a silent one.
  std::deque<std::pair<Relogio::time_point, uint64_t>> amostras;
  Relogio::time_point proximoDesenho;
  Relogio::time_point ultimoByte;  // when the body last brought something

  void encerrar(Fim fim) {
    t.fim = fim;
    ativa = false;
  }

  // Called about ten times a second.
  void medir(Relogio::time_point agora) {
    if (p.segundosSemDados > 0) {
      const auto janela = std::chrono::milliseconds(1000LL * p.segundosSemDados);
      if (agora - amostras.back().first >= std::chrono::milliseconds(100))
        amostras.emplace_back(agora, t.bytes);
      while (amostras.size() > 1 && amostras[1].first <= agora - janela) amostras.pop_front();
      if (agora - ultimoByte >= janela) return encerrar(Fim::parada);
      // Too slow over a whole window; a site that went quiet after a few
      // bytes is left to the rule above, which names it better.
      if (amostras.front().first <= agora - janela && agora - ultimoByte < janela / 2 &&
          t.bytes - amostras.front().second <
              BYTES_POR_SEGUNDO_MINIMO * uint64_t(p.segundosSemDados))
        return encerrar(Fim::lenta);
    }
    if (p.andamento && agora >= proximoDesenho) {
      p.andamento(t.bytes);
      proximoDesenho = agora + std::chrono::milliseconds(300);
    }
  }

  // The time of the whole ran out: named as the stall rules would name it.
  void semTempo(Relogio::time_point agora) {
    const auto metade = std::chrono::milliseconds(500LL * p.segundosSemDados);
    encerrar(t.bytes > 0 && agora - ultimoByte < metade ? Fim::lenta : Fim::parada);
  }

  void lerCorpo(Pedaco& buffer) {
    ssize_t lidos = read(fds[0], buffer.bytes, sizeof buffer.bytes);
    if (fechaSeAcabou(fds[0], lidos) || lidos <= 0) return;
    if (t.bytes + lidos > p.limite) return encerrar(Fim::grandeDemais);
    if (!p.receber(buffer.bytes, lidos)) return encerrar(Fim::naoGuardou);
    t.bytes += lidos;
    ultimoByte = Relogio::now();
  }

  void lerMensagens(Pedaco& buffer) {
    ssize_t lidos = read(fds[1], buffer.bytes, sizeof buffer.bytes);
    if (!fechaSeAcabou(fds[1], lidos) && lidos > 0) mensagens.receber(buffer.bytes, lidos, t);
  }

  // Starts curl on p.url; the stall window starts now.
  bool iniciar() {
    int dados[2], erros[2];
    if (pipe2(dados, O_CLOEXEC) != 0) return false;
    if (pipe2(erros, O_CLOEXEC) != 0) {
      close(dados[0]);
      close(dados[1]);
      return false;
    }
    fcntl(dados[0], F_SETPIPE_SZ, 1048576);  // fewer, larger reads; a hint only
    pid = iniciarCurl(p, dados[1], erros[1]);
    close(dados[1]);
    close(erros[1]);
    fds[0] = dados[0];
    fds[1] = erros[0];
    if (pid < 0) {
      fechar();
      return false;
    }
    ativa = true;
    t.fim = Fim::completa;
    amostras = {{Relogio::now(), 0}};
    proximoDesenho = ultimoByte = Relogio::now();
    return true;
  }

  void fechar() {
    for (int& fd : fds)
      if (fd >= 0) close(fd);
    fds[0] = fds[1] = -1;
  }

  // curl's status, and how the transfer ended; once per curl.
  void terminar() {
    if (pid < 0) return;
    if (t.fim != Fim::completa) kill(pid, SIGTERM);
    fechar();
    bool curlInterrompido = false;
    t.statusCurl = esperarCurl(pid, curlInterrompido);
    pid = -1;
    mensagens.terminar(t);
    if (t.fim != Fim::completa) return;
    if (curlInterrompido || CtrlCEncerraTransferencia::recebido())
      t.fim = Fim::interrompida;
    else if (t.statusCurl != 0)
      t.fim = Fim::curlFalhou;
    t.redirecionamento = mensagens.enderecoFinal;
  }

  // curl ended on its own: a redirection that passes its checks is
  // followed at once, as a fresh transfer. False when this one is over.
  bool seguir() {
    terminar();
    std::string proximo = proximoSalto(t, pedido, saltos);
    if (proximo.empty()) return false;
    saltos++;
    p.url = proximo;
    t = Transferencia();
    mensagens = MensagensDoCurl(p.mostrarErros);
    return iniciar();
  }
};

// The loop over every curl's two pipes and, in the full screen, the
// keyboard (the first request's cancelar speaks for all). Each transfer
// ends when its curl ends without a redirection to follow, when the
// installer ends it, or at prazo.
void acompanhar(std::vector<std::unique_ptr<EmCurso>>& todas, Relogio::time_point prazo) {
  std::unique_ptr<Pedaco> buffer(new Pedaco);
  const std::function<bool()>& cancelar = todas.front()->p.cancelar;
  std::vector<pollfd> fds;
  std::vector<std::pair<EmCurso*, int>> dono;
  for (;;) {
    auto agora = Relogio::now();
    fds.clear();
    dono.clear();
    for (auto& e : todas) {
      if (!e->ativa) continue;
      if (CtrlCEncerraTransferencia::recebido()) e->encerrar(Fim::interrompida);
      if (e->ativa && e->fds[0] < 0 && e->fds[1] < 0) e->ativa = e->seguir();  // curl has ended
      if (e->ativa && agora >= prazo) e->semTempo(agora);
      if (e->ativa) e->medir(agora);
      for (int i = 0; e->ativa && i < 2; i++)
        if (e->fds[i] >= 0) {
          fds.push_back({e->fds[i], POLLIN, 0});
          dono.emplace_back(e.get(), i);
        }
    }
    if (fds.empty()) return;
    if (cancelar) fds.push_back({STDIN_FILENO, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t i = 0; i < dono.size(); i++) {
      EmCurso& e = *dono[i].first;
      if (!fds[i].revents || !e.ativa) continue;
      if (dono[i].second == 0)
        e.lerCorpo(*buffer);
      else
        e.lerMensagens(*buffer);
    }
    if (cancelar && fds.back().revents && cancelar()) {
      for (auto& e : todas)
        if (e->ativa) e->encerrar(Fim::cancelada);
      return;
    }
  }
}

std::vector<Transferencia> juntas(const std::vector<Pedido>& pedidos, Relogio::time_point prazo) {
  std::vector<Transferencia> ts(pedidos.size());
  if (pedidos.empty()) return ts;
  std::vector<std::unique_ptr<EmCurso>> todas;
  // Ctrl-C ends the transfers, not the installer: the run then reports it
  // like any other failed transfer.
  CtrlCEncerraTransferencia ctrlC;
  for (size_t i = 0; i < pedidos.size(); i++) {
    todas.push_back(std::make_unique<EmCurso>(pedidos[i], ts[i]));
    todas.back()->iniciar();
  }
  acompanhar(todas, prazo);
  for (auto& e : todas) e->terminar();
  comandoEmCurso(0);
  return ts;
}

}  // namespace

std::vector<Transferencia> transferirJuntos(const std::vector<Pedido>& pedidos) {
  int segundos = 0;
  for (const Pedido& p : pedidos) segundos = std::max(segundos, p.segundosSemDados);
  // Without a stall window, curl's own time limits bound each transfer.
  auto prazo = segundos > 0 ? Relogio::now() + std::chrono::seconds(segundos)
                            : Relogio::time_point::max();
  return juntas(pedidos, prazo);
}

Transferencia transferir(const Pedido& p) {
  return juntas({p}, Relogio::time_point::max()).front();
}

Transferencia transferirTexto(Pedido p, std::string& texto) {
  p.receber = [&texto](const char* dados, size_t n) {
    texto.append(dados, n);
    return true;
  };
  return transferir(p);
}

namespace {

// Worth asking again: the site did not answer, or said it is busy.
bool valeTentarDeNovo(const Transferencia& t) {
  if (t.fim == Fim::parada) return true;
  if (t.fim != Fim::curlFalhou) return false;
  if (t.statusCurl == 22) return t.codigoHttp == 408 || t.codigoHttp == 429 || t.codigoHttp >= 500;
  return conexaoCaiu(t) && t.statusCurl != 6;
}

}  // namespace

Transferencia transferirDocumento(Pedido p, std::string& texto) {
  // Whatever the site's Retry-After says: a pause of this long at most, and
  // the whole query within the stall window and this much more.
  const auto pausa = std::chrono::seconds(1);
  const auto folga = std::chrono::seconds(5);
  const auto prazo = Relogio::now() + std::chrono::seconds(p.segundosSemDados) + folga;
  for (int tentativa = 1;; tentativa++) {
    texto.clear();  // never a retried answer after a failed one's bytes
    Transferencia t = transferirTexto(p, texto);
    if (!valeTentarDeNovo(t) || tentativa >= 3) return t;
    if (t.fim != Fim::parada) {
      pollfd nada{-1, 0, 0};
      poll(&nada, 0, std::chrono::duration_cast<std::chrono::milliseconds>(pausa).count());
    }
    auto resta = std::chrono::duration_cast<std::chrono::seconds>(prazo - Relogio::now()).count();
    if (resta < 1) return t;
    p.segundosSemDados = static_cast<int>(std::min<long long>(p.segundosSemDados, resta));
  }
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
    case Fim::lenta:
      return "o site mandou dados devagar demais (menos de 1 KiB/s em " +
             std::to_string(segundosSemDados()) + " segundos).";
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
      // A chain OpenSSL trusted (curl leaves 1 when its own name check
      // failed after it) or OpenSSL's own name check: the wrong site.
      if (t.resultadoDoCertificado == 1 || t.resultadoDoCertificado == 62)
        return "o certificado não é deste site.";
      return "o certificado do site não é confiável.";
    case 77:
    case 83:
    case 90:
    case 91: return "o certificado do site não é confiável.";
    case 51: return "o certificado não é deste site.";
    case 6: return "não encontrei o endereço do site (o nome não existe ou não há DNS).";
    case 7: return "o site recusou a conexão (o servidor não está no ar?).";
    case 28: return "o site demorou demais para responder.";
    case 35: return "a conexão segura com o site falhou.";
    case 56:
      // curl's own cap on the headers is 100 KiB or more; below it the
      // connection broke while the answer came.
      if (t.bytesDosCabecalhos >= 100 * 1024)
        return "a resposta do site veio quebrada (cabeçalhos grandes demais?).";
      return "a conexão com o site caiu no meio da resposta.";
    case 33: return "o site não aceitou continuar de onde o download parou.";
    case 47: return "o site redirecionou vezes demais.";
    case 3: return "o endereço do site está malformado.";
    case 61: return "o site mandou o conteúdo num formato que não entendo.";
    case 1:
      return t.codigoHttp >= 300 && t.codigoHttp < 400 ? "o site mandou para um endereço sem https."
                                                       : "o endereço não usa https.";
  }
  if (conexaoCaiu(t)) return "sem conexão com o site.";
  return "o curl terminou com o status " + std::to_string(t.statusCurl) + ".";
}
