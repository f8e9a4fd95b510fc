// The installer's driver: one run from the command line to the exit status.
#include <iostream>
#include <string>

#include "canal/documento.h"
#include "comum/configuracao.h"
#include "comum/console.h"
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

int lerOpcoes(int argc, char** argv, Execucao& ex) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool temValor = i + 1 < argc;
    if (a == "--ajuda" || a == "-h" || a == "--help") {
      std::cout << USO;
      return 0;
    } else if (a == "--versao" || a == "--version" || a == "-V") {
      std::cout << "instalador " << VERSAO_DO_INSTALADOR << " (" << URL_BASE << ")\n";
      return 0;
    } else if (a == "--raiz" && temValor) {
      ex.raiz = trocarTil(argv[++i]);
    } else if (a == "--produto" && temValor) {
      ex.produtoPedido = argv[++i];
    } else if (a == "--ultima" && temValor) {
      ex.enderecoUltima = argv[++i];
    } else if (a == "--teste") {
      ex.teste = true;
    } else if (a == "--sim") {
      interativo = false;
    } else if (a == "--texto") {
      ex.soConsole = true;
    } else if (a == "--so-verificar") {
      ex.soVerificar = true;
    } else if (a == "--remover") {
      ex.remover = true;
    } else if (a == "--json") {
      ex.json = true;
    } else {
      return falha("opção desconhecida: " + a);
    }
  }
  return CONTINUA;
}

// Where the program lies decides which system folder it serves: inside a
// folder named "instalador" it belongs to that installation.
int localizar(Execucao& ex) {
  std::error_code erro;
  ex.executavel = fs::read_symlink("/proc/self/exe", erro);
  if (erro) ex.executavel.clear();
  if (!ex.raiz.empty()) {
    ex.pastaDoInstalador = ex.raiz / "instalador";
    ex.instaladorGeral = false;
  } else if (!ex.executavel.empty()) {
    fs::path pasta = ex.executavel.parent_path();
    if (minusculas(u8(pasta.filename())) == "instalador") {
      ex.pastaDoInstalador = pasta;
      ex.raiz = pasta.parent_path();
      ex.instaladorGeral = false;
    } else {
      ex.instaladorGeral = true;
    }
  } else {
    return falha("não consegui descobrir onde este programa está; use --raiz PASTA.");
  }
  return CONTINUA;
}

// The product: named on the command line, marked in the installation, or
// recognised by its launcher script.
void descobrirProduto(Execucao& ex) {
  if (!ex.produtoPedido.empty() || ex.instaladorGeral) return;
  ex.produtoPedido = lerProdutoMarcado(ex.pastaDoInstalador);
  if (!ex.produtoPedido.empty()) return;
  for (const Produto& p : produtos()) {
    std::error_code erro;
    if (fs::exists(fs::symlink_status(ex.raiz / p.script, erro))) {
      ex.produtoPedido = p.id;
      return;
    }
  }
}

// The identifiers a user may give, in catalogue order.
std::string produtosConhecidos() {
  std::string lista;
  for (const Produto& p : produtos()) lista += (lista.empty() ? "" : ", ") + p.id;
  return lista;
}

// Everything after the options, up to the run's exit status.
int executar(Execucao& ex) {
  ex.chavePublica = base64Decodifica(CHAVE_PUBLICA_BASE64);
  if (ex.chavePublica.size() != 32)
    return falha(
        "este instalador foi compilado sem a chave pública de assinatura; por segurança ele não "
        "instala nada.");

  int status = localizar(ex);
  if (status != CONTINUA) return status;
  descobrirProduto(ex);

  // The one moment the full-screen session may open.
  if (Tela::podeAbrir(interativo, ex.soConsole, ex.soVerificar)) iniciarTela();

  if (ex.produtoPedido.empty() && ex.remover)
    return falha("diga qual produto remover: --produto NOME (" + produtosConhecidos() + ").");
  if (ex.produtoPedido.empty() && ex.json)
    return falha("diga qual produto verificar: --produto NOME (" + produtosConhecidos() + ").");
  if (ex.produtoPedido.empty()) {
    status = escolherProduto(ex);
    if (status != CONTINUA) return status;
  }

  usarProduto(acharProduto(ex.produtoPedido));
  if (!P)
    return falha("produto desconhecido: " + ex.produtoPedido + "\nProdutos: " +
                 produtosConhecidos());
  if (ex.remover) return removerPeloComando(ex);
  if (ex.enderecoUltima.empty()) ex.enderecoUltima = URL_BASE + caminhoDoDocumento(P->id);
  if (ex.json) return consultarEmSilencio(ex);

  status = decidir(ex);
  if (status != CONTINUA) return status;

  // The user agreed and the log has its first line.
  return executarInstalacao(ex);
}

}  // namespace

int main(int argc, char** argv) {
  prepararSinais();
  Execucao ex;
  Limpa limpa{ex.pastaDeTrabalho};

  int status = lerOpcoes(argc, argv, ex);
  if (status != CONTINUA) return status;
  if (!ex.json) return executar(ex);

  // A program reads the answer: one line, whatever happens.
  if (!ex.soVerificar || ex.remover)
    return falha("--json só vale junto com --so-verificar (e sem --remover).");
  calar();
  status = executar(ex);
  std::cout << respostaEmJson(ex, status) << "\n" << std::flush;
  return status;
}
