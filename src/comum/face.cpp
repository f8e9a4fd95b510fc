// The parts every face shares, and the console face.
#include "comum/face.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "comum/configuracao.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

void Face::nomearProduto(const std::string& nome, const std::string& dadosTexto) {
  nome_ = nome;
  dadosTexto_ = dadosTexto;
}

std::string Face::cabecalho() const {
  if (!nome_.empty()) return "Instalador Quorbit  -  " + nome_;
  return "Instalador Quorbit";
}

void Face::usarLog(const fs::path& log) { log_ = log; }

void Face::registrar(const std::string& mensagem) const {
  if (log_.empty()) return;
  std::error_code erro;
  fs::create_directories(log_.parent_path(), erro);
  std::ofstream f(log_, std::ios::app | std::ios::binary);
  if (!f) return;
  std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  char quando[32];
  std::strftime(quando, sizeof quando, "%Y-%m-%d %H:%M:%S", &local);
  f << "[" << quando << "] " << mensagem << "\n";
}

std::string Face::notaNadaAlterado() const {
  std::string nota = "Nada foi alterado no sistema";
  if (!dadosTexto_.empty()) nota += " (os dados em " + dadosTexto_ + " nunca são tocados)";
  return nota + ".";
}

int Face::falha(const std::string& mensagem, const std::string& motivo) {
  registrar("ERRO: " + mensagem);
  std::string texto = mensagem;
  if (!motivo.empty()) {
    registrar("Motivo: " + motivo);
    texto += "\nMotivo: " + motivo;
  }
  ultimaFalha_ = mensagem;
  mostrarFalha(texto, notaNadaAlterado());
  return 1;
}

int Face::erroDeUso(const std::string& mensagem) {
  registrar("ERRO: " + mensagem);
  ultimaFalha_ = mensagem;
  mostrarFalha(mensagem, "Veja: instalador --ajuda");
  return 1;
}

std::string lerLinha() {
  std::string linha;
  std::getline(std::cin, linha);
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r' || linha.back() == ' '))
    linha.pop_back();
  return linha;
}

void FaceDoConsole::baixando(const std::string& texto, double) {
  std::string linha = texto.substr(texto.find_last_of('\n') + 1);
  auto agora = std::chrono::steady_clock::now();
  if (isatty(STDERR_FILENO)) {
    std::cerr << "\r" << linha << "\033[K" << std::flush;
    andamentoAberto_ = true;
  } else if (agora >= proximoAndamento_) {
    std::cerr << linha << "\n" << std::flush;
    proximoAndamento_ = agora + std::chrono::seconds(5);
  }
}

void FaceDoConsole::fecharAndamento() {
  if (andamentoAberto_) std::cerr << "\n" << std::flush;
  andamentoAberto_ = false;
}

void FaceDoConsole::diz(const std::string&, const std::string& texto, double) {
  fecharAndamento();
  std::cout << texto << "\n" << std::flush;  // each step shows when it starts, in a pipe too
}

// Flushed, so that it comes before what a command then writes on the terminal.
void FaceDoConsole::noConsole(const std::string& texto) {
  fecharAndamento();
  std::cout << texto << std::flush;
}

void FaceDoConsole::avisar(const std::string&, const std::string&, const std::string& linha,
                           const std::string&) {
  std::cout << linha;
}

void FaceDoConsole::alertar(const std::string& mensagem) { std::cerr << mensagem << "\n"; }

void FaceDoConsole::informar(const std::string& frase) { noConsole(frase + "\n"); }

bool FaceDoConsole::perguntaSimNao(const std::string& pergunta) {
  if (!interativa()) return true;
  std::cout << pergunta << " [s/N] " << std::flush;
  std::string resposta = lerLinha();
  if (resposta.empty()) return false;
  char c = static_cast<char>(resposta[0] & ~0x20);
  return c == 'S' || c == 'Y';
}

void FaceDoConsole::mostrarFalha(const std::string& texto, const std::string& nota) {
  std::cerr << "\nERRO: " << texto << "\n" << nota << "\n" << std::flush;
}

int FaceDoConsole::relatarAtencao(const std::string& texto, bool interrompida) {
  std::cerr << "\nATENÇÃO: " << texto << "\n" << std::flush;
  if (interrompida) esperar_ = false;
  return 2;
}

int FaceDoConsole::sair(int status) {
  if (interativa() && esperar_) {
    std::cout << "\nPressione Enter para fechar." << std::flush;
    lerLinha();
  }
  return status;
}

void FaceDoConsole::consultando(const std::string&, const std::string& endereco) {
  diz("Consultando", "Consultando      : " + endereco, -1);
}

int FaceDoConsole::falhaDoDownload(const std::string& motivo) {
  fecharAndamento();
  return falha("o download falhou.", motivo);
}

fs::path FaceDoConsole::pastaNova(const std::string& nome, const fs::path& padrao) {
  noConsole("Este instalador não está dentro de uma pasta do " + nome +
            ": vou fazer uma INSTALAÇÃO NOVA.\nLocal padrão: " + u8(padrao) + "\n");
  if (!interativa()) return padrao;
  std::cout << "Aperte Enter para usar esse local, ou digite outra pasta: " << std::flush;
  std::string digitada = semAspas(lerLinha());
  return digitada.empty() ? padrao : fs::path(digitada);
}

bool FaceDoConsole::confirmar(const Consentimento& c) {
  std::string pergunta;
  if (c.instalacaoNova) {
    pergunta = "\nInstalar o " + c.nome + " " + c.nova + " em " + c.pasta + " ?";
  } else {
    std::cout << "\nFeche o " << c.nome << " antes de continuar.";
    if (!c.dadosTexto.empty())
      std::cout << " Seus dados (" << c.dadosTexto
                << ") NÃO serão alterados;\numa cópia deles será guardada em copias/ antes da "
                   "atualização.";
    std::cout << "\n";
    if (c.semRegistro)
      pergunta = "Encontrei o " + c.nome + " em " + c.pasta +
                 " (instalado sem o instalador; versão não registrada). Atualizar para a " +
                 c.nova + "?";
    else
      pergunta = "Atualizar de " + c.instalada + " para " + c.nova + "?";
  }
  if (perguntaSimNao(pergunta)) return true;
  std::cout << "Cancelado.\n";
  return false;
}

void FaceDoConsole::procurando() {
  if (!interativa()) return;
  std::cout << "Procurando os sistemas instalados neste computador...\n" << std::flush;
  std::cout << "Procurando as versões novas...\n" << std::flush;
}

int FaceDoConsole::escolherInstalacao(
    const std::string& nome, const std::vector<std::pair<std::string, std::string>>& achadas) {
  std::cout << "\nO " << nome << " está instalado em mais de uma pasta:\n";
  for (size_t i = 0; i < achadas.size(); i++)
    std::cout << "  " << i + 1 << ") " << achadas[i].first << " em " << achadas[i].second << "\n";
  std::cout << "  " << achadas.size() + 1 << ") uma instalação nova, em outra pasta\n"
            << "Digite o número (Enter cancela): " << std::flush;
  long numero = std::strtol(lerLinha().c_str(), nullptr, 10);
  if (numero < 1 || numero > static_cast<long>(achadas.size()) + 1) {
    std::cout << "Cancelado.\n";
    return -1;
  }
  return static_cast<int>(numero - 1);
}

int FaceDoConsole::escolher(const std::vector<LinhaDoMenu>& linhas) {
  std::cout << "\n== Instalador Quorbit ==\n\nO que você quer fazer?\n";
  for (size_t i = 0; i < linhas.size(); i++)
    std::cout << "  " << i + 1 << ") " << linhas[i].nome << "  -  " << linhas[i].rotulo << "\n";
  std::cout << "Digite o número (Enter cancela): " << std::flush;
  // strtol's rule (leading blanks, digits as far as they go); a number too
  // big for an int must cancel, not wrap around onto some line.
  long numero = std::strtol(lerLinha().c_str(), nullptr, 10);
  if (numero < 1 || numero > static_cast<long>(linhas.size())) {
    std::cout << "Cancelado.\n";
    return -1;
  }
  const LinhaDoMenu& escolhida = linhas[static_cast<size_t>(numero - 1)];
  if (!escolhida.tituloSemAcao.empty()) {
    std::cout << escolhida.mensagemSemAcao << "\n";
    return -1;
  }
  return static_cast<int>(numero - 1);
}

void FaceDoConsole::pronto(const Pronto& r) {
  std::cout << "\nPronto! " << r.instalados << " arquivos atualizados. " << r.nome << " "
            << r.versao << " instalado.\n";
  if (!r.instaladorGeral) return r.abrir();
  std::cout << "Para abrir: " << r.programa << "\n";
  if (!r.dadosTexto.empty()) std::cout << "Os dados (" << r.dadosTexto << ") ficam nesta mesma pasta. ";
  std::cout << "Para atualizar no futuro, rode: " << r.pastaDoInstalador << "\n";
}

bool FaceDoConsole::confirmarRemocao(const std::string& nome, const std::string& pasta,
                                     const std::string& oQueFica) {
  std::cout << "== Remover o " << nome << " (" << SISTEMA << ") ==\n\nPasta do sistema : " << pasta
            << "\n"
            << oQueFica << "\n";
  if (perguntaSimNao("Remover o " + nome + " de " + pasta + "?")) return true;
  std::cout << "Cancelado.\n";
  return false;
}

void FaceDoConsole::removido(const std::string&, const std::string& texto,
                             const std::string& erros) {
  std::cout << "\n" << texto << "\n" << std::flush;
  if (!erros.empty()) std::cerr << "\nERRO: " << erros << "\n" << std::flush;
}
