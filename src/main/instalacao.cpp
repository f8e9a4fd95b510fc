// The update pipeline: download, verification, staging, the data copy, the
// update itself (transacao/atualizacao.h), then finishing and the final
// report, or the failure report.
#include "main/instalacao.h"

#include <ctime>

#include "canal/download.h"
#include "canal/parciais.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "transacao/aplicacao.h"
#include "transacao/atualizacao.h"
#include "transacao/conclusao.h"
#include "transacao/copias.h"
#include "transacao/preparo.h"
#include "verificacao/conferencia.h"

namespace fs = std::filesystem;

namespace {

// Nothing is unpacked before the signature has been checked.
int baixarEConferir(Execucao& ex, Face& face) {
  const Produto& p = *ex.produto;
  // This is the default path. The run may end up with the cache's partial instead, so later steps
  // read ex.arquivoPacote and never rebuild the path.
  ex.arquivoPacote = ex.pastaDeTrabalho / "pacote.tar.gz";
  PacoteBaixado baixado;
  int status = baixarPacote(face, ex.lancamento, ex.arquivoPacote, p.id, p.nome, baixado);
  if (status != CONTINUA) return status;
  const Lancamento& l = ex.lancamento;
  face.diz("Conferindo", "Conferindo o arquivo baixado (tamanho, SHA-256 e assinatura)...", -1);
  std::string recusa = conferirTamanhoESha256(baixado.bytes, baixado.digest, l.tamanho, l.sha256);
  // Tried only when size and SHA-256 match, so the user reads the first refusal. The id and
  // version go in with the digest, and the key comes from the run, not from the release document.
  if (recusa.empty())
    recusa = conferirAssinatura(l.assinatura, p.id, l.versaoPublicada, baixado.digest,
                                ex.chavePublica);
  if (!recusa.empty()) return face.falha(recusa);
  face.noConsole("Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n");
  return CONTINUA;
}

int prepararECopiarDados(Execucao& ex, Face& face, CopiaAntecipada& antecipada) {
  const Produto& p = *ex.produto;
  int status = prepararPacote(face, ex.arquivoPacote, ex.pastaDeTrabalho / "novo",
                              ex.instalacao.raiz, p, ex.instaladorGeral, ex.instalacaoNova,
                              ex.pastaDoPacote, &antecipada);
  if (status != CONTINUA) return status;
  // Named only once the package is ready: a run that ends earlier leaves copiaDosDados empty.
  ex.copiaDosDados = nomearCopiaDosDados(ex.instalacao, std::time(nullptr));
  return copiarDados(face, ex.instalacao.raiz, p, ex.copiaDosDados, &antecipada);
}

// Two results must be told apart: a status other than CONTINUA ends the run at once, while
// CONTINUA with falhas above 0 still goes to the failure report.
int atualizarERelatar(Execucao& ex, Face& face) {
  const Produto& p = *ex.produto;
  Atualizacao a;
  a.instalacao = ex.instalacao;
  a.pastaDoPacote = ex.pastaDoPacote;
  a.versaoNova = ex.lancamento.versaoPublicada;
  a.versaoRegistrada = ex.versaoRegistrada;
  a.instalacaoNova = ex.instalacaoNova;
  // Here a path, not the bool of the same name in ex; it stays at its default when the run belongs
  // to an installation.
  if (ex.instaladorGeral) a.instaladorGeral = ex.executavel;
  Atualizada r;
  int status = atualizar(face, p, a, r);
  if (status != CONTINUA) return status;
  const Aplicacao& feita = r.aplicacao;
  if (feita.falhas > 0)
    return relatarFalhaDaInstalacao(face, feita.falhas, feita.primeiraFalha, r.naoVoltaram, p,
                                    ex.copiaDosDados, ex.instalacao.programaAnterior(),
                                    ex.versaoRegistrada, r.interrompida);
  // Reached only with zero failures. removerInstalacao later undoes these three steps, through
  // esquecerInstalacao, removerBase and removerAtalhos.
  registrarInstalacao(p, ex.instalacao.raiz);
  guardarBase(p.id, ex.lancamento.sha256);
  criarAtalhos(face, p, ex.instalacao.raiz);
  return relatorioFinal(ex, face, feita.instalados);
}

}  // namespace

int relatorioFinal(const Execucao& ex, Face& face, int instalados) {
  const Produto& p = *ex.produto;
  const fs::path& raiz = ex.instalacao.raiz;
  Pronto r;
  r.nome = p.nome;
  r.versao = ex.lancamento.versaoPublicada;
  r.raiz = u8(raiz);
  r.programa = u8(programaDoProduto(raiz, p));
  r.pastaDoInstalador = u8(ex.instalacao.pasta);
  if (!p.dados.empty()) r.dadosTexto = p.dadosTexto;
  r.instaladorGeral = ex.instaladorGeral;
  r.instalados = instalados;
  // Captures this function's locals by reference, so it may be called only while face.pronto runs,
  // not stored for later.
  r.abrir = [&] { abrirProduto(face, raiz, p); };
  face.pronto(r);
  return 0;
}

int executarInstalacao(Execucao& ex, Face& face) {
  // The data copy only reads the installation: it is made while the
  // package arrives and is unpacked.
  CopiaAntecipada antecipada(ex.instalacao.raiz, *ex.produto, ex.pastaDeTrabalho,
                             ex.lancamento.tamanho);
  // antecipada outlives both phases that follow. On an early return it is destroyed here, before
  // Limpa removes the work folder in main.
  int status = baixarEConferir(ex, face);
  if (status != CONTINUA) return status;
  status = prepararECopiarDados(ex, face, antecipada);
  if (status != CONTINUA) return status;
  // The first step that changes the installation's program; it must follow copiarDados, so that
  // the data copy is of the state before the update.
  return atualizarERelatar(ex, face);
}
