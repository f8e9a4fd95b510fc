/*
 * Obtains a passphrase from one of three sources and checks it before the caller may use it.
 * lerSenha picks the source, a reader fills the caller's Segredo and sets its tamanho, and the
 * emptiness and length checks then run on that buffer. For a new passphrase typed at the terminal,
 * a second prompt must give the same bytes. The terminal reader shares the saved settings with the
 * signal handler through globals, so only one prompt can be active at a time.
 */
#include "segredo.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "mensagens.h"

Segredo::Segredo(size_t capacidade) : capacidade_(capacidade) {
  dados_ = static_cast<uint8_t*>(sodium_malloc(capacidade));
  if (!dados_) {
    std::cerr << "ERRO: sem memória para guardar a chave.\n";
    std::exit(1);
  }
}

Segredo::~Segredo() { sodium_free(dados_); }  // sodium_free wipes first

namespace {

// The terminal while echo is off, so that a signal can give it back.
int g_terminal = -1;
termios g_original;

void devolveTerminal(int sinal) {
  tcsetattr(g_terminal, TCSAFLUSH, &g_original);
  // With the default action back in place, raising the signal again ends the process as that
  // signal normally would, instead of re-entering this handler.
  std::signal(sinal, SIG_DFL);
  std::raise(sinal);
}

const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Reads one line without echo into senha; false on end of input or a line too long.
bool lerLinhaSemEco(int fd, const char* pergunta, Segredo& senha) {
  if (tcgetattr(fd, &g_original) != 0)
    return erro("não consegui usar o terminal para pedir a senha.");
  termios semEco = g_original;
  semEco.c_lflag &= ~tcflag_t(ECHO);
  // ECHONL still shows the newline, so the cursor moves on after Enter although the typed
  // characters stay hidden.
  semEco.c_lflag |= ECHONL;
  // The handler reads g_terminal and g_original, so both are set before it is installed.
  g_terminal = fd;
  for (int s : SINAIS) std::signal(s, devolveTerminal);
  // Echo goes off before the question shows, so no typed byte is ever echoed.
  tcsetattr(fd, TCSAFLUSH, &semEco);
  if (write(fd, pergunta, std::strlen(pergunta)) < 0) {
    // A question that cannot be shown still gets its answer read.
  }

  bool fimDaLinha = false, cabe = true;
  senha.tamanho = 0;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      fimDaLinha = true;
      break;
    }
    // An overlong line is still read to its end but no longer stored, so the buffer is never
    // overrun and the refusal comes after Enter.
    if (senha.tamanho < MAXIMO_DA_SENHA)
      senha.dados()[senha.tamanho++] = uint8_t(c);
    else
      cabe = false;
  }
  sodium_memzero(&c, sizeof c);

  // The settings come back while the handlers are still installed, so a signal arriving here
  // cannot leave echo off.
  tcsetattr(fd, TCSAFLUSH, &g_original);
  for (int s : SINAIS) std::signal(s, SIG_DFL);
  g_terminal = -1;
  if (!fimDaLinha) return erro("a senha não foi digitada.");
  if (!cabe)
    return erro("senha longa demais (máximo " + std::to_string(MAXIMO_DA_SENHA) + " bytes).");
  return true;
}

bool doTerminal(const char* pergunta, Segredo& senha) {
  // Opening the controlling terminal directly keeps the prompt working when standard input or
  // output is redirected.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return erro("não há terminal para pedir a senha; use --senha-arquivo ou --senha-ambiente.");
  bool ok = lerLinhaSemEco(fd, pergunta, senha);
  close(fd);
  return ok;
}

bool repetidaNoTerminal(const Segredo& senha) {
  Segredo repetida(MAXIMO_DA_SENHA);
  if (!doTerminal("Repita a senha: ", repetida)) return false;
  // Sizes are compared first, so sodium_memcmp never reads past the shorter entry.
  if (repetida.tamanho != senha.tamanho ||
      sodium_memcmp(repetida.dados(), senha.dados(), senha.tamanho) != 0)
    return erro("as duas senhas não são iguais.");
  return true;
}

// Characters, not bytes: a UTF-8 continuation byte does not count.
size_t caracteres(const Segredo& senha) {
  size_t n = 0;
  // "é" is 0xC3 0xA9: 0xC3 masks to 0xC0 and counts, 0xA9 masks to 0x80 and does not, giving one
  // character from two bytes.
  for (size_t i = 0; i < senha.tamanho; i++) n += (senha.dados()[i] & 0xc0) != 0x80;
  return n;
}

// The first line of the file, read straight into the secret buffer.
bool doArquivo(const std::string& arquivo, Segredo& senha) {
  int fd = open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return erro("não consegui ler o arquivo da senha " + arquivo + ": " + std::strerror(errno));
  // Two spare bytes leave room for "\r\n" after a passphrase of the maximum length. A longer first
  // line leaves linha at 1025 or 1026, which is refused below.
  Segredo conteudo(MAXIMO_DA_SENHA + 2);
  ssize_t n;
  while (conteudo.tamanho < conteudo.capacidade() &&
         (n = read(fd, conteudo.dados() + conteudo.tamanho,
                   conteudo.capacidade() - conteudo.tamanho)) > 0)
    conteudo.tamanho += size_t(n);
  close(fd);
  size_t linha = 0;
  while (linha < conteudo.tamanho && conteudo.dados()[linha] != '\n') linha++;
  if (linha > 0 && conteudo.dados()[linha - 1] == '\r') linha--;
  if (linha > MAXIMO_DA_SENHA)
    return erro("senha longa demais (máximo " + std::to_string(MAXIMO_DA_SENHA) + " bytes).");
  std::memcpy(senha.dados(), conteudo.dados(), linha);
  senha.tamanho = linha;
  return true;
}

bool daVariavel(const std::string& variavel, Segredo& senha) {
  const char* valor = std::getenv(variavel.c_str());
  if (!valor) return erro("a variável de ambiente " + variavel + " não está definida.");
  size_t n = std::strlen(valor);
  if (n > MAXIMO_DA_SENHA)
    return erro("senha longa demais (máximo " + std::to_string(MAXIMO_DA_SENHA) + " bytes).");
  if (n > 0) std::memcpy(senha.dados(), valor, n);
  senha.tamanho = n;
  return true;
}

}  // namespace

// The readers check against MAXIMO_DA_SENHA, not capacidade(), so senha must hold at least that
// many bytes.
bool lerSenha(const OrigemDaSenha& origem, bool nova, Segredo& senha) {
  // If both origins are set, the file wins and the variable is ignored.
  bool terminal = origem.arquivo.empty() && origem.variavel.empty();
  bool ok;
  if (!origem.arquivo.empty())
    ok = doArquivo(origem.arquivo, senha);
  else if (!terminal)
    ok = daVariavel(origem.variavel, senha);
  else
    ok = doTerminal(nova ? "Senha nova da chave: " : "Senha da chave: ", senha);
  if (!ok) return false;
  if (senha.tamanho == 0)
    return erro(
        nova ? "a senha está vazia; para uma chave sem senha (só para testes) use --sem-senha."
             : "a senha está vazia.");
  // The minimum binds only new passphrases, so an existing key with a shorter one can still be
  // opened.
  if (nova && caracteres(senha) < MINIMO_DA_SENHA_NOVA)
    return erro("senha curta demais: uma senha nova precisa de pelo menos " +
                std::to_string(MINIMO_DA_SENHA_NOVA) +
                " caracteres (para uma chave sem senha, só para testes, use --sem-senha).");
  return !nova || !terminal || repetidaNoTerminal(senha);
}
