// The update pipeline: download, verification, staging, safety copies,
// application, then finishing and the final report, or rollback and the
// failure report.
#include "main/instalacao.h"

#include <ctime>
#include <iostream>
#include <optional>

#include "canal/download.h"
#include "comum/console.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"
#include "tela/tela.h"
#include "transacao/aplicacao.h"
#include "transacao/conclusao.h"
#include "transacao/copias.h"
#include "transacao/diario.h"
#include "transacao/preparo.h"
#include "transacao/disco.h"
#include "verificacao/conferencia.h"

namespace {

// Nothing is unpacked before the signature has been checked.
int baixarEConferir(Execucao& ex) {
  ex.arquivoPacote = ex.pastaDeTrabalho / "pacote.tar.gz";
  PacoteBaixado baixado;
  int status = baixarPacote(ex.lancamento, ex.arquivoPacote, P->id, P->nome, baixado);
  if (status != CONTINUA) return status;
  const Lancamento& l = ex.lancamento;
  diz("Conferindo", "Conferindo o arquivo baixado (tamanho, SHA-256 e assinatura)...", -1);
  std::string recusa = conferirTamanhoESha256(baixado.bytes, baixado.digest, l.tamanho, l.sha256);
  if (recusa.empty())
    recusa = conferirAssinatura(l.assinatura, P->id, l.versaoPublicada, baixado.digest,
                                ex.chavePublica);
  if (!recusa.empty()) return falha(recusa);
  noConsole("Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n");
  return CONTINUA;
}

int prepararECopiar(Execucao& ex, CopiaAntecipada& antecipada) {
  int status =
      prepararPacote(ex.arquivoPacote, ex.pastaDeTrabalho / "novo", ex.raiz, *P, ex.instaladorGeral,
                     ex.instalacaoNova, ex.pastaDoPacote, &antecipada);
  if (status != CONTINUA) return status;
  Copias copias = nomearCopias(ex.raiz, std::time(nullptr));
  ex.copiaDosDados = copias.dosDados;
  ex.copiaDoPrograma = copias.doPrograma;
  status = copiarDados(ex.raiz, *P, ex.copiaDosDados, &antecipada);
  if (status != CONTINUA) return status;
  return copiarPrograma(ex.raiz, *P, ex.instalacaoNova, ex.copiaDoPrograma, ex.pastaDoPacote);
}

// Before the first program file is replaced, the safety copies are on the
// disk and the journal says what is being done. Returns the failure text.
std::string abrirDiarioDaAtualizacao(const Execucao& ex) {
  std::error_code erro;
  sincronizar(ex.copiaDoPrograma.parent_path(), erro);
  if (erro) return "não consegui gravar as cópias de segurança no disco: " + erro.message();
  abrirDiario(ex.pastaDoInstalador, {ex.versaoRegistrada, ex.lancamento.versaoPublicada}, erro);
  if (erro) return "não consegui gravar " + u8(ex.pastaDoInstalador) + ": " + erro.message();
  return "";
}

// The new files reach the disk before "versao.txt" names their version;
// then the journal goes.
void firmarNovaVersao(const Execucao& ex, int instalados) {
  std::error_code erro;
  sincronizar(ex.raiz, erro);
  if (ex.instaladorGeral && !ex.executavel.empty())
    guardarInstalador(ex.executavel, ex.pastaDoInstalador);
  registrar("instalado: " + std::to_string(instalados) + " arquivos; versão " +
            ex.lancamento.versaoPublicada);
  gravarMarcadores(ex.pastaDoInstalador, ex.lancamento.versaoPublicada, *P);
  sincronizar(ex.pastaDoInstalador, erro);
  fecharDiario(ex.pastaDoInstalador, erro);
}

// An update puts the previous program back, and the journal goes once it
// is all there; an interrupted new installation takes its files away.
std::optional<int> desfazer(const Execucao& ex, const Aplicacao& a) {
  registrar(std::to_string(a.falhas) + " arquivo(s) não copiados; o primeiro: " + a.primeiraFalha);
  if (ex.instalacaoNova) {
    if (a.sinal) desfazerInstalacaoNova(a);
    return std::nullopt;
  }
  int naoVoltaram = voltarVersaoAnterior(ex.copiaDoPrograma, ex.raiz, *P);
  std::error_code erro;
  if (naoVoltaram == 0) sincronizar(ex.raiz, erro);
  if (naoVoltaram == 0 && !erro) fecharDiario(ex.pastaDoInstalador, erro);
  return naoVoltaram;
}

// Ctrl-C, kill or a closed terminal while files are replaced stop the
// application between two files and roll it back; the run then reports
// without waiting for anyone. A signal after a complete application ends
// the run once the new version is recorded.
int aplicarERelatar(Execucao& ex) {
  Aplicacao a;
  std::optional<int> naoVoltaram;
  std::string semDiario;
  bool interrompida = false;
  {
    SinaisAdiados adiados;
    if (!ex.instalacaoNova) semDiario = abrirDiarioDaAtualizacao(ex);
    if (semDiario.empty()) {
      a = aplicarPacote(ex.pastaDoPacote, ex.raiz, *P, ex.lancamento.versaoPublicada);
      if (a.falhas == 0) firmarNovaVersao(ex, a.instalados);
      if (a.falhas > 0) naoVoltaram = desfazer(ex, a);
      interrompida = a.falhas > 0 && SinaisAdiados::recebido() != 0;
      if (interrompida) adiados.tratado();
    }
  }
  if (!semDiario.empty()) return falha(semDiario);
  if (a.falhas > 0) {
    return relatarFalhaDaInstalacao(a.falhas, a.primeiraFalha, naoVoltaram, *P, ex.copiaDosDados,
                                    ex.copiaDoPrograma, ex.versaoRegistrada, !interrompida);
  }
  registrarInstalacao(*P, ex.raiz);
  criarAtalhos(*P, ex.raiz);
  return relatorioFinal(ex, a.instalados);
}

std::string frasesDoInstaladorGeral(const Execucao& ex) {
  const std::string& versao = ex.lancamento.versaoPublicada;
  std::string texto = "O " + P->nome + " " + versao + " foi instalado em:\n  " + u8(ex.raiz) +
                      "\n\nPara abrir: " + u8(programaDoProduto(ex.raiz, *P)) + "\n";
  if (!P->dados.empty()) texto += "Os dados (" + P->dadosTexto + ") ficam nesta mesma pasta.\n";
  return texto + "Para atualizar no futuro, rode o instalador que ficou em:\n  " +
         u8(ex.pastaDoInstalador);
}

int relatorioNaTela(const Execucao& ex) {
  const std::string& versao = ex.lancamento.versaoPublicada;
  if (!ex.instaladorGeral) {
    Tela::aviso(
        cabecalho(), "Pronto!",
        "O " + P->nome + " foi atualizado para a versão " + versao + ". Ele vai abrir agora.",
        "OK");
    Tela::terminar();
    abrirProduto(ex.raiz, *P);
    return 0;
  }
  int resposta = Tela::pergunta(cabecalho(), "Pronto!", frasesDoInstaladorGeral(ex),
                                {"Abrir agora", "Fechar"}, 0);
  Tela::terminar();
  std::cout << P->nome << " " << versao << " instalado em " << u8(ex.raiz)
            << "\nPara abrir: " << u8(programaDoProduto(ex.raiz, *P)) << "\n"
            << std::flush;
  if (resposta == 0) abrirProduto(ex.raiz, *P);
  return 0;
}

int relatorioNoConsole(const Execucao& ex, int instalados) {
  std::cout << "\nPronto! " << instalados << " arquivos atualizados. " << P->nome << " "
            << ex.lancamento.versaoPublicada << " instalado.\n";
  if (ex.instaladorGeral) {
    std::cout << "Para abrir: " << u8(programaDoProduto(ex.raiz, *P)) << "\n";
    if (!P->dados.empty())
      std::cout << "Os dados (" << P->dadosTexto << ") ficam nesta mesma pasta. ";
    std::cout << "Para atualizar no futuro, rode: " << u8(ex.pastaDoInstalador) << "\n";
  } else {
    abrirProduto(ex.raiz, *P);
  }
  return sair(0);
}

}  // namespace

int relatorioFinal(const Execucao& ex, int instalados) {
  if (aberta()) return relatorioNaTela(ex);
  return relatorioNoConsole(ex, instalados);
}

int executarInstalacao(Execucao& ex) {
  // The data copy only reads the installation: it is made while the
  // package arrives and is unpacked.
  CopiaAntecipada antecipada(ex.raiz, *P, ex.pastaDeTrabalho, ex.lancamento.tamanho);
  int status = baixarEConferir(ex);
  if (status != CONTINUA) return status;
  status = prepararECopiar(ex, antecipada);
  if (status != CONTINUA) return status;
  return aplicarERelatar(ex);
}
