// The parts every face shares, and the console face.
#include "comum/face.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "comum/configuracao.h"
#include "comum/gravacao.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

// The name also goes into the line that opens this run's part of the user's log, so it must be set
// before the first message logged there to appear in it.
void Face::nomearProduto(const std::string& nome, const std::string& dadosTexto) {
  nome_ = nome;
  dadosTexto_ = dadosTexto;
}

std::string Face::cabecalho() const {
  if (!nome_.empty()) return "Instalador Quorbit  -  " + nome_;
  return "Instalador Quorbit";
}

namespace {

std::string comDataEHora(const std::string& mensagem) {
  std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  char quando[32];
  std::strftime(quando, sizeof quando, "%Y-%m-%d %H:%M:%S", &local);
  return "[" + std::string(quando) + "] " + mensagem + "\n";
}

// The user's log, opened to append: its folders are made 0700 where
// missing, and the folder that holds it must be a real folder of this
// user that nobody else may write in (a HOME kept under sudo may hold
// what another user planted); the log itself is never a link. -1 when it
// cannot be used.
int abrirLogDoUsuario(const fs::path& log) {
  // Grows the path one part at a time: for /a/b/log it tries "/", "/a" and "/a/b". EEXIST is the
  // normal answer for a folder already there; if the name belongs to a plain file instead, a later
  // mkdir or the open below fails.
  fs::path feita;
  for (const fs::path& parte : log.parent_path()) {
    feita /= parte;
    if (mkdir(feita.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  // The folder is opened once, and both the check and the openat use this descriptor, so replacing
  // the path in between cannot change which folder is used. O_NOFOLLOW refuses a link only in the
  // last part of the path.
  int pasta = open(log.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (pasta < 0) return -1;
  struct stat info;
  int fd = -1;
  // Mode 0755 passes and 0775 does not, because of its group write bit. The owner is compared with
  // the effective user, the one the file would be created as. O_NONBLOCK keeps the open from
  // hanging on a FIFO that nobody reads.
  if (fstat(pasta, &info) == 0 && info.st_uid == geteuid() && !(info.st_mode & (S_IWGRP | S_IWOTH)))
    fd = openat(pasta, log.filename().c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  close(pasta);
  // O_CREAT also opens whatever already has that name, so anything but a regular file is closed
  // again and reported as -1.
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

void Face::usarLog(const fs::path& log) {
  log_ = log;
  logDoUsuario_ = false;
}

void Face::usarLogDoUsuario(const fs::path& log) {
  log_ = log;
  logDoUsuario_ = true;
}

// Drops the result, since a lost log line must not stop a step; falha calls anotar itself because
// it needs to know.
void Face::registrar(const std::string& mensagem) const { anotar(mensagem); }

// True when the line reached the log.
bool Face::anotar(const std::string& mensagem) const {
  // With no log chosen the answer is false, so falha does not point the user to a file.
  if (log_.empty()) return false;
  if (logDoUsuario_) {
    // Runs of every product share it: each run's lines start with one
    // that says whose they are.
    std::string linhas = logComecado_ ? "" : comDataEHora("== " + cabecalho());
    linhas += comDataEHora(mensagem);
    int fd = abrirLogDoUsuario(log_);
    if (fd < 0) return false;
    bool escrito = escreverTudo(fd, linhas);
    close(fd);
    // Set only after a successful write: if the first one fails, the next message tries the
    // opening line again. It is mutable because registrar is const.
    logComecado_ = logComecado_ || escrito;
    return escrito;
  }
  std::error_code erro;
  fs::create_directories(log_.parent_path(), erro);
  std::ofstream f(log_, std::ios::app | std::ios::binary);
  if (!f) return false;
  f << comDataEHora(mensagem);
  return static_cast<bool>(f);
}

std::string Face::notaNadaAlterado() const {
  std::string nota = "Nada foi alterado no sistema";
  if (!dadosTexto_.empty()) nota += " (os dados em " + dadosTexto_ + " nunca são tocados)";
  return nota + ".";
}

int Face::falha(const std::string& mensagem, const std::string& motivo) {
  bool anotada = anotar("ERRO: " + mensagem);
  std::string texto = mensagem;
  if (!motivo.empty()) {
    // anotar stands on the left of && so that the cause is written even when the first line
    // failed; the other way round it would be skipped. The flag ends true only if both lines
    // arrived.
    anotada = anotar("Motivo: " + motivo) && anotada;
    texto += "\nMotivo: " + motivo;
  }
  // Kept without the cause and before the virtual mostrarFalha, so even a face that shows nothing
  // can give the sentence later through motivoDaFalha.
  ultimaFalha_ = mensagem;
  std::string nota = notaNadaAlterado();
  // The installation's log is where the user expects it; the user's own
  // is named, once it holds the failure.
  if (logDoUsuario_ && anotada) nota += "\nOs detalhes estão em:\n  " + u8(log_);
  mostrarFalha(texto, nota);
  return 1;
}

int Face::erroDeUso(const std::string& mensagem) {
  // A command line to correct is no failure to keep for the user.
  if (!logDoUsuario_) registrar("ERRO: " + mensagem);
  ultimaFalha_ = mensagem;
  mostrarFalha(mensagem, "Veja: instalador --ajuda");
  return 1;
}

std::string lerLinha() {
  std::string linha;
  // End of input gives an empty line, which the questions below take as no, cancel or the default.
  std::getline(std::cin, linha);
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r' || linha.back() == ' '))
    linha.pop_back();
  return linha;
}

void FaceDoConsole::baixando(const std::string& texto, double) {
  // Without a line feed find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // used.
  std::string linha = texto.substr(texto.find_last_of('\n') + 1);
  auto agora = std::chrono::steady_clock::now();
  if (isatty(STDERR_FILENO)) {
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer previous text left on its right. No line feed is written, hence the flag for
    // fecharAndamento.
    std::cerr << "\r" << linha << "\033[K" << std::flush;
    andamentoAberto_ = true;
  } else if (agora >= proximoAndamento_) {
    // proximoAndamento_ starts at the clock's epoch, so the first line comes out at once and later
    // ones at least five seconds apart.
    std::cerr << linha << "\n" << std::flush;
    proximoAndamento_ = agora + std::chrono::seconds(5);
  }
}

// Ends a progress line still open on the terminal; without it the next text would land on that
// same line. Clearing the flag makes a second call write nothing.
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
  // linha is printed as it comes, so the caller supplies its line feed.
  std::cout << linha;
}

void FaceDoConsole::alertar(const std::string& mensagem) { std::cerr << mensagem << "\n"; }

void FaceDoConsole::informar(const std::string& frase) { noConsole(frase + "\n"); }

bool FaceDoConsole::perguntaSimNao(const std::string& pergunta) {
  // A run that asks nothing counts as a yes, so confirmar and confirmarRemocao go ahead without a
  // prompt.
  if (!interativa()) return true;
  std::cout << pergunta << " [s/N] " << std::flush;
  std::string resposta = lerLinha();
  if (resposta.empty()) return false;
  // Clearing bit 0x20 ignores case: 'y' (0x79) becomes 'Y' (0x59). "não" gives 'N' and is refused,
  // like any other first letter.
  char c = static_cast<char>(resposta[0] & ~0x20);
  return c == 'S' || c == 'Y';
}

void FaceDoConsole::mostrarFalha(const std::string& texto, const std::string& nota) {
  std::cerr << "\nERRO: " << texto << "\n" << nota << "\n" << std::flush;
}

int FaceDoConsole::relatarAtencao(const std::string& texto, bool interrompida) {
  std::cerr << "\nATENÇÃO: " << texto << "\n" << std::flush;
  // Makes the later call to sair return without waiting for Enter.
  if (interrompida) esperar_ = false;
  // Differs from the 1 of falha, which stands for an unchanged system.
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
  // Goes through the virtual diz, so a derived face that overrides it also decides whether this
  // line appears.
  diz("Consultando", "Consultando      : " + endereco, -1);
}

int FaceDoConsole::falhaDoDownload(const std::string& motivo) {
  fecharAndamento();
  return falha("o download falhou.", motivo);
}

fs::path FaceDoConsole::pastaNova(const std::string& nome, const fs::path& padrao) {
  noConsole("Este instalador não está dentro de uma pasta do " + nome +
            ": vou fazer uma INSTALAÇÃO NOVA.\nLocal padrão: " + u8(padrao) + "\n");
  // The place has been announced by now, so a run without questions still tells where it will
  // install.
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
    // Tested before the versions are compared in words, because such an installation has no
    // registered version to show as the old one.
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
  // Text without a number gives 0 and a number too big gives the largest long; both fall outside
  // the range and cancel. With two folders found, 1 and 2 return 0 and 1, and 3 returns 2, the
  // size of achadas, which means a new installation.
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
  // A line with nothing to do shows its notice and returns -1 as a cancel does, so the caller
  // starts no action for it.
  if (!escolhida.tituloSemAcao.empty()) {
    std::cout << escolhida.mensagemSemAcao << "\n";
    return -1;
  }
  return static_cast<int>(numero - 1);
}

void FaceDoConsole::pronto(const Pronto& r) {
  std::cout << "\nPronto! " << r.instalados << " arquivos atualizados. " << r.nome << " "
            << r.versao << " instalado.\n";
  // Outside the general installer the product is started instead of explaining how to open it.
  // abrir must be set in that case: calling an empty std::function throws.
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
  // Flushed before the errors are written, so what was removed reads first even though the two
  // texts use different streams.
  std::cout << "\n" << texto << "\n" << std::flush;
  if (!erros.empty()) std::cerr << "\nERRO: " << erros << "\n" << std::flush;
}
