// The full-screen face: every moment as a dialog while the session is on.
#include <iostream>

#include "comum/face.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "tela/tela.h"

namespace fs = std::filesystem;

namespace {

// Asked again at each call instead of being stored, so the methods below choose between dialog and
// console by the state of the moment.
bool aberta() { return Tela::detalhe::ligada(); }

// Optional parts appear only when their field has something: the folder needs c.achada, the data
// promise needs c.dadosTexto and the news needs c.notas. With none of them, version 1.2 going to
// 1.3 gives just the question "da versão 1.2 para a 1.3?" and the request to close the program.
std::string mensagemDeAtualizacao(const Consentimento& c) {
  std::string m;
  if (c.achada) m = "O " + c.nome + " já está instalado nesta pasta:\n  " + c.pasta + "\n\n";
  m += "Atualizar o " + c.nome + " da versão " + c.instalada + " para a " + c.nova +
                  "?\n\nFeche o " + c.nome + " antes de continuar.";
  if (!c.dadosTexto.empty())
    m += " Seus dados (" + c.dadosTexto +
         ") NÃO serão alterados; uma cópia deles fica em copias/ antes da atualização.";
  if (!c.notas.empty()) m += "\n\nNovidades:\n" + c.notas;
  return m;
}

// No installed version is known in this case, so the question names only c.nova, and the folder is
// always shown so the user can tell whether it is the right one.
std::string mensagemSemRegistro(const Consentimento& c) {
  std::string m = "Encontrei o " + c.nome + " nesta pasta:\n  " + c.pasta +
                  "\n\nEle foi instalado sem o instalador (a versão não está registrada). "
                  "Atualizar para a " +
                  c.nova + "?\n\nFeche o " + c.nome + " antes de continuar.";
  // The copy promised here covers the current program as well as the data, unlike in
  // mensagemDeAtualizacao; keep both texts in step with what the backup really holds.
  if (!c.dadosTexto.empty())
    m += " Seus dados (" + c.dadosTexto +
         ") NÃO serão alterados; uma cópia deles e do programa atual fica em copias/ antes da "
         "atualização.";
  if (!c.notas.empty()) m += "\n\nNovidades:\n" + c.notas;
  return m;
}

std::string mensagemDeInstalacao(const Consentimento& c) {
  std::string m = "Vai ser instalado o " + c.nome + " " + c.nova + " na pasta:\n  " + c.pasta + "\n";
  // The folder line above already ends in a line break, so one more leading break is enough to
  // leave a blank line before each optional part.
  if (!c.dadosTexto.empty()) m += "\nOs dados (" + c.dadosTexto + ") ficam nesta mesma pasta.\n";
  if (!c.notas.empty()) m += "\nNovidades:\n" + c.notas;
  return m;
}

std::string frasesDoInstaladorGeral(const Pronto& r) {
  std::string texto = "O " + r.nome + " " + r.versao + " foi instalado em:\n  " + r.raiz +
                      "\n\nPara abrir: " + r.programa + "\n";
  if (!r.dadosTexto.empty()) texto += "Os dados (" + r.dadosTexto + ") ficam nesta mesma pasta.\n";
  return texto + "Para atualizar no futuro, rode o instalador que ficou em:\n  " +
         r.pastaDoInstalador;
}

}  // namespace

// With the terminal given back, should a signal end the run.
bool FaceDaTela::abrir() { return iniciarTela(); }

bool FaceDaTela::comandosNoTerminal() const { return !aberta(); }

// The order of the test matters: with the screen off no key is read, so terminal input stays
// untouched. With it on, a key other than Esc is consumed and dropped.
bool FaceDaTela::apertouEsc() {
  return aberta() && Tela::detalhe::lerTecla().tipo == Tela::detalhe::Tecla::esc;
}

void FaceDaTela::diz(const std::string& titulo, const std::string& texto, double fracao) {
  if (!aberta()) return FaceDoConsole::diz(titulo, texto, fracao);
  Tela::andamento(cabecalho(), titulo, texto, fracao);
}

// Unlike diz, this has no console version to fall back on: with the screen off the progress is
// simply not shown.
void FaceDaTela::andamento(const std::string& titulo, const std::string& texto, double fracao) {
  if (aberta()) Tela::andamento(cabecalho(), titulo, texto, fracao);
}

void FaceDaTela::baixando(const std::string& texto, double fracao) {
  if (aberta()) Tela::andamento(cabecalho(), "Baixando", texto, fracao, "Esc cancela");
}

// The reverse of andamento: the text is meant for the plain console and is dropped while the
// dialogs are on.
void FaceDaTela::noConsole(const std::string& texto) {
  if (!aberta()) FaceDoConsole::noConsole(texto);
}

void FaceDaTela::avisar(const std::string& titulo, const std::string& mensagem,
                        const std::string& linha, const std::string& botao) {
  // linha serves only the console version; the dialog shows titulo and mensagem and leaves it out.
  if (!aberta()) return FaceDoConsole::avisar(titulo, mensagem, linha, botao);
  Tela::aviso(cabecalho(), titulo, mensagem, botao);
}

// While the screen is on, standard error is kept and shown when it closes.
void FaceDaTela::informar(const std::string& frase) {
  if (!aberta()) return FaceDoConsole::informar(frase);
  alertar(frase);
}

bool FaceDaTela::perguntaSimNao(const std::string& pergunta) {
  if (!aberta()) return FaceDoConsole::perguntaSimNao(pergunta);
  // Leading line breaks are spacing for the console and would push the text down in the dialog:
  // "\n\nContinuar?" becomes "Continuar?". A question that is empty or all line breaks gives npos,
  // which substr would answer with an exception, hence the test.
  size_t inicio = pergunta.find_first_not_of('\n');
  std::string texto = inicio == std::string::npos ? "" : pergunta.substr(inicio);
  // Only index 0, "Sim", counts as consent; any other result is a no.
  return Tela::pergunta(cabecalho(), "Confirme", texto, {"Sim", "Não"}, 0) == 0;
}

void FaceDaTela::mostrarFalha(const std::string& texto, const std::string& nota) {
  if (!aberta()) return FaceDoConsole::mostrarFalha(texto, nota);
  Tela::aviso(cabecalho(), "Não deu certo", texto + "\n\n" + nota, "Fechar");
  Tela::terminar();
  // Repeated on the normal screen, which is what stays after the run.
  std::cerr << "ERRO: " << texto << "\n" << nota << "\n" << std::flush;
}

int FaceDaTela::relatarAtencao(const std::string& texto, bool interrompida) {
  // An interrupted run skips the dialog, so it does not stop for an answer, but the warning still
  // reaches standard error after the screen is closed.
  if (aberta() && !interrompida) Tela::aviso(cabecalho(), "Atenção", texto, "Fechar");
  Tela::terminar();
  std::cerr << "\nATENÇÃO: " << texto << "\n" << std::flush;
  return 2;
}

// Hands status back unchanged, so a caller can close the screen and return in one expression.
int FaceDaTela::sair(int status) {
  Tela::terminar();
  return status;
}

void FaceDaTela::consultando(const std::string& nome, const std::string& endereco) {
  if (!aberta()) return FaceDoConsole::consultando(nome, endereco);
  // endereco goes only to the console version. The fraction is -1 because this step has no
  // measured progress to report.
  diz("Consultando", "Consultando a versão publicada do " + nome + "...", -1);
}

int FaceDaTela::falhaDoDownload(const std::string& motivo) {
  if (!aberta()) return FaceDoConsole::falhaDoDownload(motivo);
  return falha("o download falhou. Confira a internet e tente de novo.", motivo);
}

// Without c.instaladorGeral the folder is not open to change, so there are two buttons and the
// result is never outraPasta. Otherwise c.semRegistro picks the text, and both dialogs offer a
// third way out.
Resposta FaceDaTela::consentir(const Consentimento& c) {
  if (!c.instaladorGeral) {
    int botao = Tela::pergunta(cabecalho(), "Atualização", mensagemDeAtualizacao(c),
                               {"Atualizar", "Agora não"}, 0);
    return botao == 0 ? Resposta::sim : Resposta::nao;
  }
  int botao =
      c.semRegistro
          ? Tela::pergunta(cabecalho(), "Atualização", mensagemSemRegistro(c),
                           {"Atualizar", "Mudar a pasta", "Cancelar"}, 0)
          : Tela::pergunta(cabecalho(), "Instalar o " + c.nome, mensagemDeInstalacao(c),
                           {"Instalar", "Mudar a pasta", "Cancelar"}, 0);
  // Both dialogs above keep the same button order, which these tests rely on: 0 accepts, 1 asks
  // for another folder, and anything else, a negative index included, is a refusal.
  if (botao == 0) return Resposta::sim;
  return botao == 1 ? Resposta::outraPasta : Resposta::nao;
}

// valor is both the starting text and the place for the edited folder, as it is handed to
// Tela::editar by reference.
bool FaceDaTela::editarPasta(const Consentimento& c, std::string& valor) {
  std::string pergunta = c.semRegistro ? "Em que pasta está o " + c.nome + "?"
                                      : "Em que pasta instalar o " + c.nome + "?";
  return Tela::editar(cabecalho(), "Pasta da instalação", pergunta, valor);
}

void FaceDaTela::procurando() {
  diz("Procurando", "Procurando os sistemas da Quorbit instalados neste computador...", -1);
}

int FaceDaTela::escolherInstalacao(
    const std::string& nome, const std::vector<std::pair<std::string, std::string>>& achadas) {
  if (!aberta()) return FaceDoConsole::escolherInstalacao(nome, achadas);
  std::vector<Tela::ItemDoMenu> opcoes;
  for (const auto& [versao, pasta] : achadas)
    opcoes.push_back({versao, pasta, nome + " " + versao, pasta});
  // Added last so that the indexes of achadas stay valid. With two installations found, 0 and 1
  // name them and 2, equal to achadas.size(), means a new one; the caller must check for that
  // before indexing.
  opcoes.push_back({"Nova instalação", "em outra pasta", "", ""});
  return Tela::menuDeItens(cabecalho(), "Qual instalação?",
                    "O " + nome + " está instalado em mais de uma pasta. Escolha uma e aperte "
                    "Enter.",
                    opcoes, 0);
}

int FaceDaTela::escolher(const std::vector<LinhaDoMenu>& linhas) {
  std::vector<Tela::ItemDoMenu> opcoes;
  // One item per row in the same order, so the index the menu returns can be used on linhas
  // directly.
  for (const LinhaDoMenu& l : linhas) opcoes.push_back({l.nome, l.rotulo, l.curto, l.pasta});
  // A row with tituloSemAcao only explains itself in a notice and leads back to the menu. The loop
  // ends when a row without that title is chosen or the menu returns a negative index.
  for (;;) {
    int i = Tela::menuDeItens(cabecalho(), "O que você quer fazer?",
                       "Escolha o sistema com as setas e aperte Enter.", opcoes, 0);
    // Tested before the cast below, which would turn -1 into a huge index.
    if (i < 0) return -1;
    const LinhaDoMenu& escolhida = linhas[static_cast<size_t>(i)];
    if (escolhida.tituloSemAcao.empty()) return i;
    Tela::aviso(cabecalho(), escolhida.tituloSemAcao, escolhida.mensagemSemAcao, "OK");
  }
}

void FaceDaTela::pronto(const Pronto& r) {
  if (!r.instaladorGeral) {
    Tela::aviso(cabecalho(), "Pronto!",
                "O " + r.nome + " foi atualizado para a versão " + r.versao + ". Ele vai abrir agora.",
                "OK");
    // The screen is closed before r.abrir, so the program starts with the terminal given back.
    Tela::terminar();
    return r.abrir();
  }
  int resposta = Tela::pergunta(cabecalho(), "Pronto!", frasesDoInstaladorGeral(r),
                                {"Abrir agora", "Fechar"}, 0);
  // The answer is taken while the dialog is up but acted on last: the summary has to be on the
  // normal screen before the program opens.
  Tela::terminar();
  std::cout << r.nome << " " << r.versao << " instalado em " << r.raiz
            << "\nPara abrir: " << r.programa << "\n"
            << std::flush;
  if (resposta == 0) r.abrir();
}

bool FaceDaTela::confirmarRemocao(const std::string& nome, const std::string& pasta,
                                  const std::string& oQueFica) {
  std::string mensagem = "Remover o " + nome + " desta pasta?\n  " + pasta + "\n\n" + oQueFica;
  // The last argument is 1, the index of "Cancelar", where the other questions here pass 0; only
  // "Remover" returns true.
  return Tela::pergunta(cabecalho(), "Remover o " + nome, mensagem, {"Remover", "Cancelar"}, 1) == 0;
}

void FaceDaTela::removido(const std::string& nome, const std::string& texto,
                          const std::string& erros) {
  if (aberta()) {
    // An empty erros decides both title and text; otherwise the errors come first and texto
    // follows.
    Tela::aviso(cabecalho(), erros.empty() ? "Removido" : "Remoção incompleta",
                erros.empty() ? texto : erros + "\n\n" + texto, "OK");
    Tela::terminar();
  }
  // On the normal screen too, which is what stays after the run.
  FaceDoConsole::removido(nome, texto, erros);
}
