// The update decision: what is installed, what is published, and whether
// the user agrees, in the words that fit an update, an update of an
// installation made without the installer, or a new installation.
#include "main/decisao.h"

#include <iostream>
#include <string>

#include "canal/consulta.h"
#include "canal/json.h"
#include "comum/versao.h"
#include "comum/configuracao.h"
#include "comum/console.h"
#include "comum/processos.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "comum/sinais.h"
#include "produtos/pastas.h"
#include "tela/tela.h"
#include "transacao/diario.h"

namespace fs = std::filesystem;

namespace {

// curl and tar must be there: CONTINUA, or falha's status.
int conferirFerramentas() {
  if (rodar({"curl", "--version"}, true) != 0)
    return falha("não achei o programa 'curl' (necessário para baixar). Instale o curl e tente de novo.");
  if (rodar({"tar", "--version"}, true) != 0)
    return falha("não achei o programa 'tar' (necessário para abrir o pacote). Instale o tar e tente de novo.");
  return CONTINUA;
}

// The general installer offers the default folder; the console face lets
// the user type another one.
int escolherPastaGeral(Execucao& ex) {
  ex.raiz = pastaPadraoDe(*P);
  if (!aberta()) {
    noConsole("Este instalador não está dentro de uma pasta do " + P->nome +
              ": vou fazer uma INSTALAÇÃO NOVA.\nLocal padrão: " + u8(ex.raiz) + "\n");
    if (interativo) {
      std::cout << "Aperte Enter para usar esse local, ou digite outra pasta: " << std::flush;
      std::string digitada = semAspas(lerLinha());
      if (!digitada.empty()) ex.raiz = digitada;
    }
  }
  ex.raiz = normalizarPasta(ex.raiz);
  if (ex.raiz.empty()) return falha("escolha uma pasta dentro do disco, não o disco inteiro.");
  ex.pastaDoInstalador = ex.raiz / "instalador";
  return CONTINUA;
}

int acertarPasta(Execucao& ex) {
  if (ex.instaladorGeral) return escolherPastaGeral(ex);
  std::error_code erro;
  if (!fs::is_directory(ex.raiz, erro))
    return falha("a pasta do sistema não existe: " + u8(ex.raiz));
  return CONTINUA;
}

void lerVersao(Execucao& ex) {
  ex.versaoInstalada = lerVersaoInstalada(ex.pastaDoInstalador, ex.numerosInstalados);
  ex.semRegistro = semRegistro(ex.versaoInstalada, ex.raiz, *P);
}

// The published version is not newer than the installed one.
int nadaAFazer(const Execucao& ex) {
  avisar("Nada a fazer",
         "O " + P->nome + " já está na versão mais nova (" + ex.versaoInstalada + ").",
         "\nO sistema já está na versão mais nova. Nada a fazer.\n");
  return sair(0);
}

// Never back to an older version, nor the same one again.
bool haVersaoNova(const Execucao& ex) {
  return compararVersoes(ex.lancamento.numeros, ex.numerosInstalados) > 0;
}

// One installer per folder; an update that died half-way there is undone
// before anything else is read or asked.
int travarERecuperar(Execucao& ex) {
  int status = ex.trava.ocupar(ex.raiz);
  if (status != CONTINUA) return status;
  return recuperarAtualizacao(ex.raiz, ex.pastaDoInstalador, *P);
}

// A run inside an installation takes its folder before the work folder in
// it is emptied. The general installer waits for the user's folder, unless
// the folder holds an update that died half-way. A check-only run changes
// nothing.
int ocuparPasta(Execucao& ex) {
  bool interrompida = lerDiario(ex.pastaDoInstalador).has_value();
  if (ex.soVerificar) {
    if (interrompida)
      noConsole("A última atualização foi interrompida; rode o instalador para voltar a versão "
                "anterior.\n");
    return CONTINUA;
  }
  if (ex.instaladorGeral && !interrompida) return CONTINUA;
  return travarERecuperar(ex);
}

// The general installer's folder is settled: what another run did there
// meanwhile is read again.
int ocuparPastaGeral(Execucao& ex) {
  if (!ex.instaladorGeral) return CONTINUA;
  int status = travarERecuperar(ex);
  if (status != CONTINUA) return status;
  lerVersao(ex);
  if (!haVersaoNova(ex)) return nadaAFazer(ex);
  return CONTINUA;
}

int consultar(Execucao& ex) {
  // A check-only run holds no lock, so it keeps its work outside raiz.
  int status = prepararPastaDeTrabalho(ex.instaladorGeral || ex.soVerificar, ex.pastaDoInstalador,
                                       P->pastaTemporaria, ex.pastaDeTrabalho);
  if (status != CONTINUA) return status;
  apagarSeInterrompido(ex.pastaDeTrabalho);
  Leitura leitura;
  status = consultarUltima(P->id, P->nome, ex.enderecoUltima, ex.teste, leitura);
  if (status != CONTINUA) return status;
  ex.lancamento = leitura.lancamento;
  if (!haVersaoNova(ex)) return nadaAFazer(ex);
  if (leitura.desfecho == Desfecho::invalida) return falha(leitura.motivo);
  if (!ex.lancamento.notas.empty()) noConsole("\nNovidades:\n" + ex.lancamento.notas + "\n");
  if (!ex.soVerificar) return CONTINUA;
  std::cout << "\nHá versão nova (" << ex.lancamento.versaoPublicada << ").\n";
  return sair(0);
}

std::string mensagemDeAtualizacao(const Execucao& ex) {
  const std::string& nome = P->nome;
  std::string m = "Atualizar o " + nome + " da versão " + ex.versaoInstalada + " para a " +
                  ex.lancamento.versaoPublicada + "?\n\nFeche o " + nome + " antes de continuar.";
  if (!P->dados.empty())
    m += " Seus dados (" + P->dadosTexto +
         ") NÃO serão alterados; uma cópia deles fica em copias/ antes da atualização.";
  if (!ex.lancamento.notas.empty()) m += "\n\nNovidades:\n" + ex.lancamento.notas;
  return m;
}

std::string mensagemSemRegistro(const Execucao& ex) {
  const std::string& nome = P->nome;
  std::string m = "Encontrei o " + nome + " nesta pasta:\n  " + u8(ex.raiz) +
                  "\n\nEle foi instalado sem o instalador (a versão não está registrada). "
                  "Atualizar para a " +
                  ex.lancamento.versaoPublicada + "?\n\nFeche o " + nome + " antes de continuar.";
  if (!P->dados.empty())
    m += " Seus dados (" + P->dadosTexto +
         ") NÃO serão alterados; uma cópia deles e do programa atual fica em copias/ antes da "
         "atualização.";
  if (!ex.lancamento.notas.empty()) m += "\n\nNovidades:\n" + ex.lancamento.notas;
  return m;
}

std::string mensagemDeInstalacao(const Execucao& ex) {
  std::string m = "Vai ser instalado o " + P->nome + " " + ex.lancamento.versaoPublicada +
                  " na pasta:\n  " + u8(ex.raiz) + "\n";
  if (!P->dados.empty()) m += "\nOs dados (" + P->dadosTexto + ") ficam nesta mesma pasta.\n";
  if (!ex.lancamento.notas.empty()) m += "\nNovidades:\n" + ex.lancamento.notas;
  return m;
}

// Another folder typed in the full-screen face. Its installed version is
// read again, so that an older release never goes over a newer
// installation found there.
int mudarPasta(Execucao& ex, const std::string& pergunta) {
  std::string valor = u8(ex.raiz);
  if (!Tela::editar(cabecalho(), "Pasta da instalação", pergunta, valor)) return CONTINUA;
  fs::path pasta = normalizarPasta(semAspas(valor));
  if (pasta.empty()) {
    Tela::aviso(cabecalho(), "Pasta inválida",
                "Escolha uma pasta dentro do disco, não o disco inteiro.", "OK");
    return CONTINUA;
  }
  ex.raiz = pasta;
  ex.pastaDoInstalador = pasta / "instalador";
  int status = ocuparPasta(ex);
  if (status != CONTINUA) return status;
  lerVersao(ex);
  if (!haVersaoNova(ex)) return nadaAFazer(ex);
  return CONTINUA;
}

// The full-screen consent, asked again after every change of folder.
int confirmarNaTela(Execucao& ex) {
  for (;;) {
    ex.semRegistro = semRegistro(ex.versaoInstalada, ex.raiz, *P);
    if (!ex.instaladorGeral) {
      int botao = Tela::pergunta(cabecalho(), "Atualização", mensagemDeAtualizacao(ex),
                                 {"Atualizar", "Agora não"}, 0);
      return botao == 0 ? CONTINUA : sair(0);
    }
    int botao;
    std::string pergunta;
    if (ex.semRegistro) {
      botao = Tela::pergunta(cabecalho(), "Atualização", mensagemSemRegistro(ex),
                             {"Atualizar", "Mudar a pasta", "Cancelar"}, 0);
      pergunta = "Em que pasta está o " + P->nome + "?";
    } else {
      botao = Tela::pergunta(cabecalho(), "Instalar o " + P->nome, mensagemDeInstalacao(ex),
                             {"Instalar", "Mudar a pasta", "Cancelar"}, 0);
      pergunta = "Em que pasta instalar o " + P->nome + "?";
    }
    if (botao == 0) return CONTINUA;
    if (botao != 1) return sair(0);
    int status = mudarPasta(ex, pergunta);
    if (status != CONTINUA) return status;
  }
}

// What the general installer needs to know before pouring a product into
// a folder that may belong to something else.
struct FatosDaPasta {
  bool ocupada = false;    // exists and is not an empty directory
  bool doProduto = false;  // holds something of this product
};

FatosDaPasta examinarPasta(const fs::path& raiz) {
  FatosDaPasta f;
  std::error_code erro;
  if (fs::exists(raiz, erro)) {
    bool vazia = fs::is_directory(raiz, erro) && fs::is_empty(raiz, erro);
    f.ocupada = erro || !vazia;
  }
  std::vector<std::string> nomes = {"instalador", P->base, P->programaWindows, P->programaMac,
                                    P->script};
  nomes.insert(nomes.end(), P->dados.begin(), P->dados.end());
  for (const std::string& nome : nomes)
    if (fs::exists(fs::symlink_status(raiz / nome, erro))) f.doProduto = true;
  return f;
}

// The facts the transaction depends on, and the log's first line.
void iniciarRegistro(Execucao& ex) {
  ex.semRegistro = semRegistro(ex.versaoInstalada, ex.raiz, *P);
  ex.instalacaoNova = ex.versaoInstalada == "nenhuma" && !ex.semRegistro;
  ex.versaoRegistrada = ex.semRegistro ? "não registrada" : ex.versaoInstalada;
  g_log = ex.pastaDoInstalador / "instalador.log";
  std::string como =
      ex.instalacaoNova ? "instalação nova " : "atualização de " + ex.versaoRegistrada + " para ";
  registrar("== " + P->nome + " (" + SISTEMA + "): " + como + ex.lancamento.versaoPublicada +
            " em " + u8(ex.raiz));
}

int perguntarPastaAlheia(const Execucao& ex, const FatosDaPasta& f) {
  if (!ex.instaladorGeral || !f.ocupada || f.doProduto) return CONTINUA;
  std::string estado = " não está vazia e não parece ser do " + P->nome + ".";
  if (!interativo) return falha("a pasta " + u8(ex.raiz) + estado);
  if (!perguntaSimNao("A pasta " + u8(ex.raiz) + estado + " Instalar mesmo assim?")) return sair(0);
  return CONTINUA;
}

int confirmarNoConsole(const Execucao& ex) {
  const std::string& nome = P->nome;
  const std::string& nova = ex.lancamento.versaoPublicada;
  std::string pergunta;
  if (ex.instalacaoNova) {
    pergunta = "\nInstalar o " + nome + " " + nova + " em " + u8(ex.raiz) + " ?";
  } else {
    std::cout << "\nFeche o " << nome << " antes de continuar.";
    if (!P->dados.empty())
      std::cout << " Seus dados (" << P->dadosTexto
                << ") NÃO serão alterados;\numa cópia deles será guardada em copias/ antes da "
                   "atualização.";
    std::cout << "\n";
    if (ex.semRegistro)
      pergunta = "Encontrei o " + nome + " em " + u8(ex.raiz) +
                 " (instalado sem o instalador; versão não registrada). Atualizar para a " + nova +
                 "?";
    else
      pergunta = "Atualizar de " + ex.versaoInstalada + " para " + nova + "?";
  }
  if (perguntaSimNao(pergunta)) return CONTINUA;
  std::cout << "Cancelado.\n";
  return sair(0);
}

}  // namespace

int decidir(Execucao& ex) {
  noConsole("== Instalador/atualizador do " + P->nome + " (" + SISTEMA + ") ==\n\n");
  int status = acertarPasta(ex);
  if (status != CONTINUA) return status;
  noConsole("Pasta do sistema : " + u8(ex.raiz) + "\n");

  status = conferirFerramentas();
  if (status != CONTINUA) return status;
  if (!ex.soVerificar) status = ocuparPasta(ex);
  if (status != CONTINUA) return status;

  lerVersao(ex);
  noConsole("Versão instalada : " +
            (ex.semRegistro ? "não registrada (instalado sem o instalador)" : ex.versaoInstalada) +
            "\n");
  if (ex.soVerificar) ocuparPasta(ex);

  status = consultar(ex);
  if (status != CONTINUA) return status;

  if (aberta()) {
    status = confirmarNaTela(ex);
    if (status != CONTINUA) return status;
  }
  // Judged before the log line below creates the installer's folder there.
  FatosDaPasta fatos = examinarPasta(ex.raiz);
  status = ocuparPastaGeral(ex);
  if (status != CONTINUA) return status;
  iniciarRegistro(ex);
  status = perguntarPastaAlheia(ex, fatos);
  if (status != CONTINUA) return status;
  if (!aberta()) return confirmarNoConsole(ex);
  return CONTINUA;
}

int consultarEmSilencio(Execucao& ex) {
  int status = acertarPasta(ex);
  if (status != CONTINUA) return status;
  status = conferirFerramentas();
  if (status != CONTINUA) return status;
  lerVersao(ex);
  Leitura leitura;
  status = consultarUltima(P->id, P->nome, ex.enderecoUltima, ex.teste, leitura);
  if (status != CONTINUA) return status;
  if (compararVersoes(leitura.lancamento.numeros, ex.numerosInstalados) > 0 &&
      leitura.desfecho == Desfecho::invalida)
    return falha(leitura.motivo);
  ex.lancamento = leitura.lancamento;
  return 0;
}

namespace {

std::string textoOuNulo(const std::string& texto) {
  return texto.empty() ? "null" : textoJson(texto);
}

}  // namespace

std::string respostaEmJson(const Execucao& ex, int status) {
  std::string publicada = status == 0 ? ex.lancamento.versaoPublicada : "";
  bool instalada = ex.versaoInstalada != "nenhuma";
  std::string linha = "{\"produto\":" + textoOuNulo(ex.produtoPedido) +
                      ",\"instalada\":" + textoOuNulo(instalada ? ex.versaoInstalada : "") +
                      ",\"publicada\":" + textoOuNulo(publicada) + ",\"atualizar\":" +
                      (!publicada.empty() && haVersaoNova(ex) ? "true" : "false") +
                      ",\"pasta\":" + textoOuNulo(u8(ex.raiz));
  if (status != 0) linha += ",\"erro\":" + textoJson(motivoDaFalha());
  return linha + "}";
}
