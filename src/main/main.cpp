// The installer's driver: one run from the command line to the exit status.
#include <iostream>
#include <string>

#include "canal/documento.h"
#include "comum/configuracao.h"
#include "comum/face.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "main/decisao.h"
#include "main/escolha.h"
#include "main/execucao.h"
#include "main/instalacao.h"
#include "main/remocao.h"
#include "produtos/catalogo.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "tela/tela.h"

namespace fs = std::filesystem;

namespace {

const char* const USO =
    "Uso: instalador [--so-verificar] [--sim] [--texto] [--raiz PASTA] [--produto NOME]\n"
    "  --so-verificar  só diz se há versão nova, sem instalar\n"
    "  --sim           não pergunta nada (responde sim)\n"
    "  --texto         sem as telas: perguntas simples, linha a linha\n"
    "  --raiz PASTA    pasta do sistema (padrão: a pasta de cima de onde este programa está)\n"
    "  --produto NOME  vinora-clin, a-domia, a-fisco, a-credi ou atarvo-impressor (o instalador\n"
    "                  geral pergunta)\n"
    "  --remover       remove o programa da pasta; os dados e as cópias ficam\n"
    "  --versao        mostra a versão deste instalador (também --version, -V)\n"
    "  --json          com --so-verificar: a resposta numa linha JSON, para programas\n";

int lerOpcoes(int argc, char** argv, Execucao& ex, FaceDoConsole& console) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool temValor = i + 1 < argc;
    if (a == "--ajuda" || a == "-h" || a == "--help") {
      std::cout << USO;
      return 0;
    } else if (a == "--versao" || a == "--version" || a == "-V") {
      std::cout << "instalador " << VERSAO_DO_INSTALADOR << " (" << URL_BASE << ")\n";
      return 0;
    } else if ((a == "--raiz" || a == "--produto" || a == "--ultima") && !temValor) {
      return console.erroDeUso("falta o valor de " + a + ".");
    } else if (a == "--raiz") {
      ex.instalacao = Instalacao(trocarTil(argv[++i]));
    } else if (a == "--produto") {
      ex.produtoPedido = argv[++i];
      ex.produtoDoComando = true;
    } else if (a == "--ultima") {
      ex.enderecoUltima = argv[++i];
    } else if (a == "--teste") {
      ex.teste = true;
    } else if (a == "--sim") {
      console.naoPerguntar();
    } else if (a == "--texto") {
      ex.soConsole = true;
    } else if (a == "--so-verificar") {
      ex.soVerificar = true;
    } else if (a == "--remover") {
      ex.remover = true;
    } else if (a == "--json") {
      ex.json = true;
    } else {
      return console.erroDeUso("opção desconhecida: " + a);
    }
  }
  return CONTINUA;
}

// Where the program lies decides which system folder it serves: inside a
// folder named "instalador" it belongs to that installation.
int localizar(Execucao& ex, Face& face) {
  std::error_code erro;
  ex.executavel = fs::read_symlink("/proc/self/exe", erro);
  if (erro) ex.executavel.clear();
  if (!ex.instalacao.raiz.empty()) {
    ex.instaladorGeral = false;
  } else if (!ex.executavel.empty()) {
    fs::path pasta = ex.executavel.parent_path();
    if (minusculas(u8(pasta.filename())) == "instalador") {
      ex.instalacao = Instalacao(pasta.parent_path(), pasta);
      ex.instaladorGeral = false;
    } else {
      ex.instaladorGeral = true;
    }
  } else {
    return face.falha("não consegui descobrir onde este programa está; use --raiz PASTA.");
  }
  return CONTINUA;
}

// The product: named on the command line, marked in the installation, or
// recognised by its launcher script.
void descobrirProduto(Execucao& ex) {
  if (!ex.produtoPedido.empty() || ex.instaladorGeral) return;
  ex.produtoPedido = lerProdutoMarcado(ex.instalacao);
  if (!ex.produtoPedido.empty()) return;
  for (const Produto& p : produtos()) {
    std::error_code erro;
    if (fs::exists(fs::symlink_status(ex.instalacao.raiz / p.script, erro))) {
      ex.produtoPedido = p.id;
      return;
    }
  }
}

// From a known face to the run's exit status.
int executar(Execucao& ex, Face& face) {
  if (ex.produtoPedido.empty() && ex.remover)
    return face.erroDeUso("diga qual produto remover: --produto NOME (" + idsDosProdutos() + ").");
  if (ex.produtoPedido.empty() && ex.json)
    return face.erroDeUso("diga qual produto verificar: --produto NOME (" + idsDosProdutos() +
                          ").");
  if (ex.produtoPedido.empty()) {
    int status = escolherProduto(ex, face);
    if (status != CONTINUA) return status;
  }

  ex.produto = acharProduto(ex.produtoPedido);
  if (!ex.produto) {
    std::string mensagem =
        "produto desconhecido: " + ex.produtoPedido + "\nProdutos: " + idsDosProdutos();
    return ex.produtoDoComando ? face.erroDeUso(mensagem) : face.falha(mensagem);
  }
  face.nomearProduto(ex.produto->nome, ex.produto->dadosTexto);
  if (ex.remover) return removerPeloComando(ex, face);
  if (ex.enderecoUltima.empty()) ex.enderecoUltima = URL_BASE + caminhoDoDocumento(ex.produto->id);
  if (ex.json) return consultarEmSilencio(ex, face);

  int status = decidir(ex, face);
  if (status != CONTINUA) return status;

  // The user agreed and the log has its first line.
  return executarInstalacao(ex, face);
}

// Everything after the options, up to the run's exit status. The run
// starts in the console face; the full screen may open at one moment.
int comecar(Execucao& ex, FaceDoConsole& console) {
  // A check reports and ends: it waits for no key either.
  if (ex.soVerificar) console.naoEsperar();
  ex.chavePublica = base64Decodifica(CHAVE_PUBLICA_BASE64);
  if (ex.chavePublica.size() != 32)
    return console.sair(console.falha(
        "este instalador foi compilado sem a chave pública de assinatura; por segurança ele não "
        "instala nada."));

  int status = localizar(ex, console);
  if (status != CONTINUA) return console.sair(status);
  descobrirProduto(ex);

  FaceDaTela tela;
  // Until an installation's folder is chosen (a check never chooses one,
  // and logs nothing).
  if (ex.instaladorGeral && !ex.soVerificar) {
    console.usarLogDoUsuario(logDoUsuario());
    tela.usarLogDoUsuario(logDoUsuario());
  }
  if (Tela::podeAbrir(console.interativa(), ex.soConsole, ex.soVerificar) && tela.abrir())
    return tela.sair(executar(ex, tela));
  status = executar(ex, console);
  // Ctrl-C ended a transfer: the user wants out, not a key to press.
  if (CtrlCEncerraTransferencia::encerrouAlguma()) console.naoEsperar();
  return console.sair(status);
}

}  // namespace

int main(int argc, char** argv) {
  prepararSinais();
  Execucao ex;
  Limpa limpa{ex.pastaDeTrabalho};

  FaceDoConsole console;
  int status = lerOpcoes(argc, argv, ex, console);
  if (status == 0) return 0;  // --ajuda, --versao
  if (status != CONTINUA) return console.sair(status);
  if (!ex.json) return comecar(ex, console);

  // A program reads the answer: one line, whatever happens.
  if (!ex.soVerificar || ex.remover)
    return console.sair(
        console.erroDeUso("--json só vale junto com --so-verificar (e sem --remover)."));
  FaceCalada calada;
  status = comecar(ex, calada);
  std::cout << respostaEmJson(ex, status, calada.motivoDaFalha()) << "\n" << std::flush;
  return status;
}
