// The update decision: what is installed, what is published, and whether
// the user agrees, in the words that fit an update, an update of an
// installation made without the installer, or a new installation.
#include "main/decisao.h"

#include <string>

#include "canal/consulta.h"
#include "canal/json.h"
#include "comum/configuracao.h"
#include "comum/processos.h"
#include "comum/sinais.h"
#include "comum/temporaria.h"
#include "comum/texto.h"
#include "comum/versao.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "transacao/atualizacao.h"
#include "transacao/diario.h"
#include "transacao/restos.h"

namespace fs = std::filesystem;

namespace {

// curl and tar must be there: CONTINUA, or falha's status.
int conferirFerramentas(Face& face) {
  if (rodar({"curl", "--version"}, true) != 0)
    return face.falha(
        "não achei o programa 'curl' (necessário para baixar). Instale o curl e tente de novo.");
  if (rodar({"tar", "--version"}, true) != 0)
    return face.falha(
        "não achei o programa 'tar' (necessário para abrir o pacote). Instale o tar e tente de "
        "novo.");
  return CONTINUA;
}

// The general installer offers the default folder; the console face lets
// the user type another one. A check takes the default folder as it is.
int escolherPastaGeral(Execucao& ex, Face& face) {
  const Produto& p = *ex.produto;
  fs::path padrao = pastaPadraoDe(p);
  fs::path raiz = normalizarPasta(ex.soVerificar ? padrao : face.pastaNova(p.nome, padrao));
  if (raiz.empty()) return face.falha("escolha uma pasta dentro do disco, não o disco inteiro.");
  ex.instalacao = Instalacao(raiz);
  return CONTINUA;
}

// The default folder holds the product: a version that is not another
// product's, or its launcher.
bool instaladoNoPadrao(const Produto& p) {
  Instalacao i(pastaPadraoDe(p));
  int numeros[3];
  std::string versao = lerVersaoInstalada(i, numeros);
  std::string marcado = lerProdutoMarcado(i);
  if (!versao.empty()) return marcado.empty() || marcado == p.id;
  return semRegistro(versao, i.raiz, p);
}

void usarAchada(Execucao& ex, const fs::path& pasta) {
  ex.instalacao = Instalacao(pasta);
  ex.instaladorGeral = false;
  ex.achada = true;
}

// The general installer serves the installation the user already has:
// with none in the default folder, the one the registry names, or the
// one the user picks among several. A new installation only when asked.
int acharInstalacaoDoUsuario(Execucao& ex, Face& face) {
  const Produto& p = *ex.produto;
  if (instaladoNoPadrao(p)) return CONTINUA;
  std::vector<Achada> achadas = instalacoesDe(p, lerInstalacoes());
  if (achadas.empty()) return CONTINUA;
  if (achadas.size() == 1) {
    face.noConsole("O " + p.nome + " já está instalado em " + u8(achadas[0].pasta) +
                   ": vou usar essa instalação.\n");
    usarAchada(ex, achadas[0].pasta);
    return CONTINUA;
  }
  if (!face.interativa() || ex.soVerificar) {
    std::string lista;
    for (const Achada& a : achadas) lista += "\n  " + u8(a.pasta) + " (" + a.versao + ")";
    return face.falha("o " + p.nome + " está instalado em mais de uma pasta; diga qual com --raiz "
                      "PASTA:" + lista);
  }
  std::vector<std::pair<std::string, std::string>> opcoes;
  for (const Achada& a : achadas) opcoes.push_back({a.versao, u8(a.pasta)});
  int i = face.escolherInstalacao(p.nome, opcoes);
  if (i < 0) return 0;
  if (static_cast<size_t>(i) < achadas.size()) usarAchada(ex, achadas[static_cast<size_t>(i)].pasta);
  return CONTINUA;
}

int acertarPasta(Execucao& ex, Face& face) {
  if (ex.instaladorGeral) {
    int status = acharInstalacaoDoUsuario(ex, face);
    if (status != CONTINUA) return status;
  }
  if (ex.instaladorGeral) return escolherPastaGeral(ex, face);
  std::error_code erro;
  if (!fs::is_directory(ex.instalacao.raiz, erro))
    return face.falha("a pasta do sistema não existe: " + u8(ex.instalacao.raiz));
  return CONTINUA;
}

void lerVersao(Execucao& ex) {
  ex.versaoInstalada = lerVersaoInstalada(ex.instalacao, ex.numerosInstalados);
  ex.semRegistro = semRegistro(ex.versaoInstalada, ex.instalacao.raiz, *ex.produto);
}

// The published version is not newer than the installed one.
int nadaAFazer(const Execucao& ex, Face& face) {
  face.avisar("Nada a fazer",
              "O " + ex.produto->nome + " já está na versão mais nova (" +
                  textoDaVersao(ex.versaoInstalada) + ").",
              "\nO sistema já está na versão mais nova. Nada a fazer.\n");
  return 0;
}

// Never back to an older version, nor the same one again.
bool haVersaoNova(const Execucao& ex) {
  return compararVersoes(ex.lancamento.numeros, ex.numerosInstalados) > 0;
}

// One installer per folder; an update that died half-way there is undone
// before anything else is read or asked.
int ocupar(Execucao& ex, Face& face) {
  int status = ex.trava.ocupar(face, ex.instalacao);
  if (status != CONTINUA) return status;
  limparRestos(ex.instalacao, *ex.produto, ex.pastaDeTrabalho);
  return recuperarAtualizacao(face, ex.instalacao, *ex.produto);
}

// The folder as it is now, once held: another run may have changed it.
int releer(Execucao& ex, Face& face) {
  lerVersao(ex);
  return haVersaoNova(ex) ? CONTINUA : nadaAFazer(ex, face);
}

// A run inside an installation takes its folder before the work folder in
// it is emptied. The general installer waits for the user's folder, unless
// the folder holds an update that died half-way. A check-only run changes
// nothing.
int ocuparPasta(Execucao& ex, Face& face) {
  // Read without the lock, only to decide: the journal is acted on once held.
  bool interrompida = lerDiario(ex.instalacao).existe;
  if (ex.soVerificar) {
    if (interrompida)
      face.noConsole(
          "A última atualização foi interrompida; rode o instalador para voltar a versão "
          "anterior.\n");
    // What a dead run left goes when no run works there now.
    std::error_code erro;
    if (fs::is_directory(fs::symlink_status(ex.instalacao.pasta, erro)) &&
        ex.trava.travar(ex.instalacao) == 0) {
      limparRestos(ex.instalacao, *ex.produto);
      ex.trava.soltar();
    }
    return CONTINUA;
  }
  if (ex.instaladorGeral && !interrompida) return CONTINUA;
  return ocupar(ex, face);
}

// The run's work folder, emptied and created afresh: "tmp-atualizacao" in
// the installation for an update, a new private folder under the temporary
// directory otherwise. pasta is set before anything can fail, so that
// main's guard removes whatever was made.
int prepararPastaDeTrabalho(Execucao& ex, Face& face, bool privada) {
  fs::path& pasta = ex.pastaDeTrabalho;
  if (privada) {
    std::string modelo, erro;
    pasta = criarPastaPrivada(ex.produto->pastaTemporaria, modelo, erro);
    if (pasta.empty())
      return face.falha("não consegui criar a pasta temporária " + modelo + ": " + erro);
    return CONTINUA;
  }
  pasta = ex.instalacao.trabalho();
  std::error_code e;
  apagarTudo(pasta, e);
  fs::create_directories(pasta, e);
  if (e || !fs::is_directory(pasta))
    return face.falha(
        "não consegui criar a pasta temporária " + u8(pasta) + ": " +
        (e ? e.message() : std::make_error_code(std::errc::not_a_directory).message()));
  return CONTINUA;
}

int consultar(Execucao& ex, Face& face) {
  // A check-only run holds no lock, so it keeps its work outside raiz.
  int status = prepararPastaDeTrabalho(ex, face, ex.instaladorGeral || ex.soVerificar);
  if (status != CONTINUA) return status;
  const Produto& p = *ex.produto;
  Leitura leitura;
  status = consultarUltima(face, p.id, p.nome, ex.enderecoUltima, ex.teste, leitura);
  if (status != CONTINUA) return status;
  ex.lancamento = leitura.lancamento;
  if (!haVersaoNova(ex)) return nadaAFazer(ex, face);
  if (leitura.desfecho == Desfecho::invalida) return face.falha(leitura.motivo);
  if (!ex.lancamento.notas.empty()) face.noConsole("\nNovidades:\n" + ex.lancamento.notas + "\n");
  if (!ex.soVerificar) return CONTINUA;
  face.noConsole("\nHá versão nova (" + ex.lancamento.versaoPublicada + ").\n");
  return 0;
}

Consentimento consentimento(const Execucao& ex) {
  const Produto& p = *ex.produto;
  Consentimento c;
  c.nome = p.nome;
  c.instalada = textoDaVersao(ex.versaoInstalada);
  c.nova = ex.lancamento.versaoPublicada;
  c.pasta = u8(ex.instalacao.raiz);
  if (!p.dados.empty()) c.dadosTexto = p.dadosTexto;
  c.notas = ex.lancamento.notas;
  c.instaladorGeral = ex.instaladorGeral;
  c.semRegistro = ex.semRegistro;
  c.instalacaoNova = ex.instalacaoNova;
  c.achada = ex.achada;
  return c;
}

// Another folder typed on the full screen. Its installed version is read
// again, so that an older release never goes over a newer installation
// found there.
int mudarPasta(Execucao& ex, Face& face, const Consentimento& c) {
  std::string valor = u8(ex.instalacao.raiz);
  if (!face.editarPasta(c, valor)) return CONTINUA;
  fs::path pasta = normalizarPasta(semAspas(valor));
  if (pasta.empty()) {
    face.avisar("Pasta inválida", "Escolha uma pasta dentro do disco, não o disco inteiro.", "",
                "OK");
    return CONTINUA;
  }
  ex.instalacao = Instalacao(pasta);
  int status = ocuparPasta(ex, face);
  if (status != CONTINUA) return status;
  return releer(ex, face);
}

// The full screen's consent, asked again after every change of folder; the
// console answers at once and asks in confirmar, once the folder is settled.
int consentir(Execucao& ex, Face& face) {
  for (;;) {
    ex.semRegistro = semRegistro(ex.versaoInstalada, ex.instalacao.raiz, *ex.produto);
    Consentimento c = consentimento(ex);
    Resposta r = face.consentir(c);
    if (r == Resposta::sim) return CONTINUA;
    if (r == Resposta::nao) return 0;
    int status = mudarPasta(ex, face, c);
    if (status != CONTINUA) return status;
  }
}

// What the general installer needs to know before pouring a product into
// a folder that may belong to something else.
struct FatosDaPasta {
  bool ocupada = false;    // exists and is not an empty directory
  bool doProduto = false;  // holds something of this product
};

FatosDaPasta examinarPasta(const fs::path& raiz, const Produto& p) {
  FatosDaPasta f;
  std::error_code erro;
  if (fs::exists(raiz, erro)) {
    bool vazia = fs::is_directory(raiz, erro) && fs::is_empty(raiz, erro);
    f.ocupada = erro || !vazia;
  }
  std::vector<std::string> nomes = {"instalador", p.base, p.programaWindows, p.programaMac,
                                    p.script};
  nomes.insert(nomes.end(), p.dados.begin(), p.dados.end());
  for (const std::string& nome : nomes)
    if (fs::exists(fs::symlink_status(raiz / nome, erro))) f.doProduto = true;
  return f;
}

// The general installer's folder is settled: it is taken, and what another
// run did there meanwhile is read again.
int ocuparPastaGeral(Execucao& ex, Face& face) {
  if (!ex.instaladorGeral) return CONTINUA;
  int status = ocupar(ex, face);
  if (status != CONTINUA) return status;
  return releer(ex, face);
}

// The facts the transaction depends on, and the log's first line.
void iniciarRegistro(Execucao& ex, Face& face) {
  const Produto& p = *ex.produto;
  ex.semRegistro = semRegistro(ex.versaoInstalada, ex.instalacao.raiz, p);
  ex.instalacaoNova = ex.versaoInstalada.empty() && !ex.semRegistro;
  ex.versaoRegistrada = ex.semRegistro ? "não registrada" : textoDaVersao(ex.versaoInstalada);
  face.usarLog(ex.instalacao.log());
  std::string como =
      ex.instalacaoNova ? "instalação nova " : "atualização de " + ex.versaoRegistrada + " para ";
  face.registrar("== " + p.nome + " (" + SISTEMA + "): " + como + ex.lancamento.versaoPublicada +
                 " em " + u8(ex.instalacao.raiz));
}

int perguntarPastaAlheia(const Execucao& ex, Face& face, const FatosDaPasta& f) {
  if (!ex.instaladorGeral || !f.ocupada || f.doProduto) return CONTINUA;
  std::string pasta = u8(ex.instalacao.raiz);
  std::string estado = " não está vazia e não parece ser do " + ex.produto->nome + ".";
  if (!face.interativa()) return face.falha("a pasta " + pasta + estado);
  if (!face.perguntaSimNao("A pasta " + pasta + estado + " Instalar mesmo assim?")) return 0;
  return CONTINUA;
}

}  // namespace

int decidir(Execucao& ex, Face& face) {
  face.noConsole("== Instalador/atualizador do " + ex.produto->nome + " (" + SISTEMA + ") ==\n\n");
  int status = acertarPasta(ex, face);
  if (status != CONTINUA) return status;
  face.noConsole("Pasta do sistema : " + u8(ex.instalacao.raiz) + "\n");

  status = conferirFerramentas(face);
  if (status != CONTINUA) return status;
  if (!ex.soVerificar) status = ocuparPasta(ex, face);
  if (status != CONTINUA) return status;

  lerVersao(ex);
  face.noConsole("Versão instalada : " +
                 (ex.semRegistro ? "não registrada (instalado sem o instalador)"
                                 : textoDaVersao(ex.versaoInstalada)) +
                 "\n");
  if (ex.soVerificar) ocuparPasta(ex, face);

  status = consultar(ex, face);
  if (status != CONTINUA) return status;
  status = consentir(ex, face);
  if (status != CONTINUA) return status;
  // Judged before the log line below creates the installer's folder there.
  FatosDaPasta fatos = examinarPasta(ex.instalacao.raiz, *ex.produto);
  status = ocuparPastaGeral(ex, face);
  if (status != CONTINUA) return status;
  iniciarRegistro(ex, face);
  status = perguntarPastaAlheia(ex, face, fatos);
  if (status != CONTINUA) return status;
  return face.confirmar(consentimento(ex)) ? CONTINUA : 0;
}

int consultarEmSilencio(Execucao& ex, Face& face) {
  int status = acertarPasta(ex, face);
  if (status != CONTINUA) return status;
  status = conferirFerramentas(face);
  if (status != CONTINUA) return status;
  lerVersao(ex);
  const Produto& p = *ex.produto;
  Leitura leitura;
  status = consultarUltima(face, p.id, p.nome, ex.enderecoUltima, ex.teste, leitura);
  if (status != CONTINUA) return status;
  if (compararVersoes(leitura.lancamento.numeros, ex.numerosInstalados) > 0 &&
      leitura.desfecho == Desfecho::invalida)
    return face.falha(leitura.motivo);
  ex.lancamento = leitura.lancamento;
  return 0;
}

namespace {

std::string textoOuNulo(const std::string& texto) {
  return texto.empty() ? "null" : textoJson(texto);
}

}  // namespace

std::string respostaEmJson(const Execucao& ex, int status, const std::string& motivoDaFalha) {
  std::string publicada = status == 0 ? ex.lancamento.versaoPublicada : "";
  std::string linha = "{\"produto\":" + textoOuNulo(ex.produtoPedido) +
                      ",\"instalada\":" + textoOuNulo(ex.versaoInstalada) +
                      ",\"publicada\":" + textoOuNulo(publicada) + ",\"atualizar\":" +
                      (!publicada.empty() && haVersaoNova(ex) ? "true" : "false") +
                      ",\"pasta\":" + textoOuNulo(u8(ex.instalacao.raiz));
  if (status != 0) linha += ",\"erro\":" + textoJson(motivoDaFalha);
  return linha + "}";
}
