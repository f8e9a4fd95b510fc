/*
 * Sends what a run says and asks to the full screen while aberta() is true, to plain console lines
 * otherwise, and nowhere once calar has been called. The choice is made again on each call, from
 * state shared by the whole process: interativo, g_log, the product's name and the silence flag. A
 * failure is logged first, then shown or kept, and on the console it ends through sair, which may
 * wait for Enter.
 */
#include "comum/console.h"

#include <ctime>
#include <fstream>
#include <iostream>

#include "tela/tela.h"

bool interativo = true;
std::filesystem::path g_log;

namespace {

struct ProdutoNomeado {
  std::string nome;
  std::string dadosTexto;
};

// Built on the first call, so its use does not depend on the order in which files initialize their
// globals.
ProdutoNomeado& nomeado() {
  static ProdutoNomeado n;
  return n;
}

struct Silencio {
  bool ligado = false;
  std::string motivo;
};

Silencio& silencio() {
  static Silencio s;
  return s;
}

}  // namespace

void nomearProduto(const std::string& nome, const std::string& dadosTexto) {
  nomeado() = {nome, dadosTexto};
}

bool aberta() { return Tela::detalhe::ligada(); }

std::string cabecalho() {
  if (!nomeado().nome.empty()) return "Instalador Quorbit  -  " + nomeado().nome;
  return "Instalador Quorbit";
}

void diz(const std::string& titulo, const std::string& texto, double fracao) {
  if (calada()) return;
  if (aberta()) return Tela::andamento(cabecalho(), titulo, texto, fracao);
  std::cout << texto << "\n" << std::flush;  // each step shows when it starts, in a pipe too
}

void noConsole(const std::string& texto) {
  if (!aberta() && !calada()) std::cout << texto;
}

void avisar(const std::string& titulo, const std::string& mensagem, const std::string& linha) {
  if (aberta())
    Tela::aviso(cabecalho(), titulo, mensagem, "Fechar");
  else if (!calada())
    std::cout << linha;
}

void alertar(const std::string& mensagem) {
  if (!calada()) std::cerr << mensagem << "\n";
}

bool perguntaSimNao(const std::string& pergunta) {
  // Without interaction the answer is yes, given before either face is touched.
  if (!interativo) return true;
  if (aberta()) {
    // Leading line feeds only space the question on the console, so the dialog drops them; a text
    // made of nothing else becomes empty.
    size_t inicio = pergunta.find_first_not_of('\n');
    std::string texto = inicio == std::string::npos ? "" : pergunta.substr(inicio);
    return Tela::pergunta(cabecalho(), "Confirme", texto, {"Sim", "Não"}, 0) == 0;
  }
  std::cout << pergunta << " [s/N] " << std::flush;
  std::string resposta = lerLinha();
  if (resposta.empty()) return false;
  // Clearing bit 0x20 makes a lower-case letter upper-case: 's' (0x73) becomes 'S' (0x53). Only
  // the first byte counts, so "sim" and "yes" both pass.
  char c = static_cast<char>(resposta[0] & ~0x20);
  return c == 'S' || c == 'Y';
}

static std::string notaNadaAlterado() {
  std::string nota = "Nada foi alterado no sistema";
  if (!nomeado().dadosTexto.empty())
    nota += " (os dados em " + nomeado().dadosTexto + " nunca são tocados)";
  return nota + ".";
}

int falha(const std::string& mensagem, const std::string& motivo) {
  registrar("ERRO: " + mensagem);
  std::string texto = mensagem;
  if (!motivo.empty()) {
    registrar("Motivo: " + motivo);
    texto += "\nMotivo: " + motivo;
  }
  if (calada()) {
    // Only the sentence is kept; the cause has gone to the log alone.
    silencio().motivo = mensagem;
    return 1;
  }
  std::string nota = notaNadaAlterado();
  if (aberta()) {
    Tela::aviso(cabecalho(), "Não deu certo", texto + "\n\n" + nota, "Fechar");
    Tela::terminar();
    // Repeated on the normal screen, which is what stays after the run.
    std::cerr << "ERRO: " << texto << "\n" << nota << "\n" << std::flush;
    return 1;
  }
  std::cerr << "\nERRO: " << texto << "\n" << nota << "\n" << std::flush;
  return sair(1);
}

int sair(int status) {
  if (aberta()) {
    Tela::terminar();
    return status;
  }
  if (interativo) {
    std::cout << "\nPressione Enter para fechar." << std::flush;
    lerLinha();
  }
  return status;
}

std::string lerLinha() {
  std::string linha;
  // At end of input the line stays empty, which callers treat like a bare Enter.
  std::getline(std::cin, linha);
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r' || linha.back() == ' '))
    linha.pop_back();
  return linha;
}

bool apertouEsc() { return Tela::detalhe::lerTecla().tipo == Tela::detalhe::Tecla::esc; }

void registrar(const std::string& mensagem) {
  if (g_log.empty()) return;
  // Logging never stops a run: an error creating the folders is ignored, and a file that does not
  // open just loses the line.
  std::error_code erro;
  std::filesystem::create_directories(g_log.parent_path(), erro);
  std::ofstream f(g_log, std::ios::app | std::ios::binary);
  if (!f) return;
  std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  char quando[32];
  std::strftime(quando, sizeof quando, "%Y-%m-%d %H:%M:%S", &local);
  f << "[" << quando << "] " << mensagem << "\n";
}

void calar() {
  // Questions and the final Enter test interativo, not calada(), so both must change together or a
  // silent run could wait for a key.
  interativo = false;
  silencio().ligado = true;
}

bool calada() { return silencio().ligado; }

const std::string& motivoDaFalha() { return silencio().motivo; }
