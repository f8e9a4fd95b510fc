#include "transacao/atualizacao.h"

#include "comum/sinais.h"
#include "comum/texto.h"
#include "comum/versao.h"
#include "produtos/estado.h"
#include "transacao/conclusao.h"
#include "transacao/copias.h"
#include "transacao/diario.h"
#include "transacao/disco.h"

namespace fs = std::filesystem;

namespace {

// Step 2. Returns the failure text.
std::string abrirDiarioDaAtualizacao(const Atualizacao& a) {
  const Instalacao& i = a.instalacao;
  std::error_code erro;
  sincronizar(i.copias(), erro);
  if (erro) return "não consegui gravar as cópias de segurança no disco: " + erro.message();
  abrirDiario(i, {a.versaoRegistrada, a.versaoNova}, erro);
  if (erro) return "não consegui gravar " + u8(i.pasta) + ": " + erro.message();
  return "";
}

// Step 4, when every entry is in place: the new files reach the disk
// before "versao.txt" names their version; then the journal goes.
void firmarNovaVersao(Face& face, const Produto& p, const Atualizacao& a, int instalados) {
  const Instalacao& i = a.instalacao;
  std::error_code erro;
  sincronizar(i.raiz, erro);
  if (!a.instaladorGeral.empty()) guardarInstalador(face, a.instaladorGeral, i);
  face.registrar("instalado: " + std::to_string(instalados) + " arquivos; versão " + a.versaoNova);
  if (!gravarMarcadores(i, a.versaoNova, p)) face.alertar("Aviso: não consegui gravar versao.txt.");
  sincronizar(i.pasta, erro);
  fecharDiario(i, erro);
}

// Step 4, otherwise: an update puts the previous program back, and the
// journal goes once it is all there; an interrupted new installation takes
// its files away.
std::optional<int> desfazer(Face& face, const Produto& p, const Atualizacao& a,
                            const Aplicacao& feita) {
  face.registrar(std::to_string(feita.falhas) +
                 " arquivo(s) não copiados; o primeiro: " + feita.primeiraFalha);
  if (a.instalacaoNova) {
    if (feita.sinal) desfazerInstalacaoNova(feita);
    return std::nullopt;
  }
  const Instalacao& i = a.instalacao;
  int naoVoltaram = voltarVersaoAnterior(face, i.programaAnterior(), i.raiz, p);
  std::error_code erro;
  if (naoVoltaram == 0) sincronizar(i.raiz, erro);
  if (naoVoltaram == 0 && !erro) fecharDiario(i, erro);
  return naoVoltaram;
}

// The version file as it was: the old version, or none when the
// installation had no valid one.
void voltarVersao(const Instalacao& i, const Diario& d, std::error_code& erro) {
  int numeros[3];
  if (versaoValida(d.anterior, numeros)) return gravarDuravel(i.versao(), d.anterior + "\n", erro);
  if (aparado(lerArquivo(i.versao())) == d.nova) fs::remove(i.versao(), erro);
}

int relatarQueNaoVoltou(Face& face, const Instalacao& i, const Diario& d, int naoVoltaram,
                        const std::error_code& erro) {
  std::string texto = "Uma atualização anterior foi interrompida e a versão " + d.anterior +
                      " não voltou por inteiro: ";
  texto += naoVoltaram > 0 ? std::to_string(naoVoltaram) + " arquivo(s) não voltaram."
                           : "versao.txt: " + erro.message() + ".";
  texto += " A cópia do programa anterior está em:\n  " + u8(i.programaAnterior()) +
           "\nFale com o suporte da Quorbit.";
  face.registrar("ERRO: " + texto);
  return face.relatarAtencao(texto);
}

}  // namespace

int atualizar(Face& face, const Produto& p, const Atualizacao& a, Atualizada& r) {
  int status = copiarPrograma(face, a.instalacao.raiz, p, a.instalacaoNova,
                              a.instalacao.programaAnterior(), a.pastaDoPacote);
  if (status != CONTINUA) return status;
  std::string semDiario;
  {
    // Ctrl-C, kill or a closed terminal stop the application between two
    // files and roll it back; a signal after a complete application ends
    // the run once the new version is recorded.
    SinaisAdiados adiados;
    if (!a.instalacaoNova) semDiario = abrirDiarioDaAtualizacao(a);
    if (semDiario.empty()) {
      r.aplicacao = aplicarPacote(face, a.pastaDoPacote, a.instalacao.raiz, p, a.versaoNova);
      if (r.aplicacao.falhas == 0) firmarNovaVersao(face, p, a, r.aplicacao.instalados);
      if (r.aplicacao.falhas > 0) r.naoVoltaram = desfazer(face, p, a, r.aplicacao);
      r.interrompida = r.aplicacao.falhas > 0 && SinaisAdiados::recebido() != 0;
      if (r.interrompida) adiados.tratado();
    }
  }
  if (!semDiario.empty()) return face.falha(semDiario);
  return CONTINUA;
}

int recuperarAtualizacao(Face& face, const Instalacao& i, const Produto& p) {
  std::optional<Diario> d = lerDiario(i);
  if (!d) return CONTINUA;
  face.usarLog(i.log());
  int naoVoltaram;
  std::error_code erro;
  {
    SinaisAdiados adiados;  // a restoration is never left half done
    naoVoltaram = voltarVersaoAnterior(face, i.programaAnterior(), i.raiz, p);
    if (naoVoltaram == 0) voltarVersao(i, *d, erro);
    if (naoVoltaram == 0 && !erro) sincronizar(i.raiz, erro);
    if (naoVoltaram == 0 && !erro) fecharDiario(i, erro);
  }
  if (naoVoltaram > 0 || erro) return relatarQueNaoVoltou(face, i, *d, naoVoltaram, erro);
  face.registrar("atualização interrompida: versão " + d->anterior + " restaurada");
  face.informar("Uma atualização anterior foi interrompida; a versão " + d->anterior +
                " foi restaurada.");
  return CONTINUA;
}
