#include "transacao/atualizacao.h"

#include "comum/gravacao.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "comum/versao.h"
#include "produtos/estado.h"
#include "transacao/conclusao.h"
#include "transacao/copias.h"
#include "transacao/diario.h"
#include "transacao/disco.h"
#include "transacao/inventario.h"

namespace fs = std::filesystem;

namespace {

// Step 2. Returns the failure text.
std::string abrirDiarioDaAtualizacao(const Atualizacao& a) {
  const Instalacao& i = a.instalacao;
  std::error_code erro;
  sincronizar(i.copias(), erro);
  if (erro) return "não consegui gravar as cópias de segurança no disco: " + erro.message();
  Diario d;
  int numeros[3];
  if (versaoValida(a.versaoRegistrada, numeros)) d.anterior = a.versaoRegistrada;
  d.nova = a.versaoNova;
  std::string motivo;
  if (!inventariar(i.programaAnterior(), d.copia, motivo))
    return "não consegui conferir a cópia do programa atual: " + motivo;
  abrirDiario(i, d, erro);
  if (erro) return "não consegui gravar " + u8(i.pasta) + ": " + erro.message();
  return "";
}

// Step 4, when every entry is in place: the new files reach the disk
// before "versao.txt" names their version; then the journal goes. Returns
// the error of a version file that did not reach the disk: the journal then
// stays, and the update is not complete.
std::error_code firmarNovaVersao(Face& face, const Produto& p, const Atualizacao& a,
                                 int instalados) {
  const Instalacao& i = a.instalacao;
  std::error_code erro;
  sincronizar(i.raiz, erro);
  if (!a.instaladorGeral.empty()) guardarInstalador(face, a.instaladorGeral, i);
  face.registrar("instalado: " + std::to_string(instalados) + " arquivos; versão " + a.versaoNova);
  // The markers as gravarMarcadores writes them, with the reason kept.
  std::error_code versao = gravarArquivo(i.versao(), a.versaoNova + "\n");
  gravarArquivo(i.produto(), p.id + "\n");
  if (!versao) sincronizar(i.pasta, versao);
  if (versao) return versao;
  fecharDiario(i, erro);
  return {};
}

int relatarVersaoNaoGravada(Face& face, const Produto& p, const Atualizacao& a,
                            const std::error_code& erro) {
  const Instalacao& i = a.instalacao;
  int numeros[3];
  std::string anterior = versaoValida(a.versaoRegistrada, numeros) ? "a versão " + a.versaoRegistrada
                                                                   : "a versão anterior";
  std::string texto = "os arquivos do " + p.nome + " " + a.versaoNova +
                      " estão no lugar, mas não consegui gravar a versão em " + u8(i.versao()) +
                      ": " + erro.message() + ".\n";
  // A new installation has no copy to go back to: the next run sees an
  // installation of unknown version and installs it again whole.
  if (a.instalacaoNova)
    texto += "A instalação não terminou. Rode o instalador de novo para terminá-la.";
  else
    texto += "A atualização não terminou. Na próxima vez que o instalador rodar, ele volta " +
             anterior + " a partir da cópia em:\n  " + u8(i.programaAnterior()) +
             "\nDepois disso é só atualizar de novo.";
  face.registrar("ERRO: versao.txt não gravado: " + erro.message() + "; o registro da atualização fica");
  return face.relatarAtencao(texto);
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
  if (!d.anterior.empty()) return gravarDuravel(i.versao(), d.anterior + "\n", erro);
  if (aparado(lerArquivo(i.versao())) == d.nova) fs::remove(i.versao(), erro);
}

std::string nomeDaAnterior(const Diario& d) {
  return d.anterior.empty() ? "anterior" : d.anterior;
}

int relatarQueNaoVoltou(Face& face, const Instalacao& i, const Diario& d, int naoVoltaram,
                        const std::error_code& erro) {
  std::string texto = "Uma atualização anterior foi interrompida e a versão " + nomeDaAnterior(d) +
                      " não voltou por inteiro: ";
  texto += naoVoltaram > 0 ? std::to_string(naoVoltaram) + " arquivo(s) não voltaram."
                           : "versao.txt: " + erro.message() + ".";
  texto += " A cópia do programa anterior está em:\n  " + u8(i.programaAnterior()) +
           "\nFale com o suporte da Quorbit.";
  face.registrar("ERRO: " + texto);
  return face.relatarAtencao(texto);
}

// A journal or a copy that cannot be trusted: nothing in raiz is judged by
// it. The journal is set aside and the version file goes, so that the next
// run sees an installation of unknown version and installs the new one
// whole, which repairs the program whatever it holds now.
int relatarSemVolta(Face& face, const Instalacao& i, const std::string& porque) {
  std::error_code erro;
  fs::path lado = porDeLadoODiario(i, erro);
  std::error_code semVersao;
  if (!erro) fs::remove(i.versao(), semVersao);
  std::string texto = porque + "\nNada foi apagado nem restaurado. ";
  if (erro)
    texto += "Não consegui tirar o registro do caminho (" + erro.message() + "); apague " +
             u8(i.diario()) + " e rode o instalador de novo.";
  else
    texto += "O registro foi guardado em " + u8(lado) +
             ". Rode o instalador de novo: ele instala a versão nova por inteiro, o que conserta "
             "o programa.";
  face.registrar("ERRO: " + texto);
  return face.relatarAtencao(texto);
}

}  // namespace

int atualizar(Face& face, const Produto& p, const Atualizacao& a, Atualizada& r) {
  const Instalacao& i = a.instalacao;
  std::error_code erro;
  if (a.instalacaoNova) {
    gravarDuravel(i.instalacaoEmAndamento(), a.versaoNova + "\n", erro);
    if (erro)
      return face.falha("não consegui gravar " + u8(i.instalacaoEmAndamento()) + ": " +
                        erro.message());
  }
  int status = copiarPrograma(face, i.raiz, p, a.instalacaoNova, i.programaAnterior(),
                              a.pastaDoPacote);
  if (status != CONTINUA) return status;
  std::string semDiario;
  std::error_code semVersao;
  {
    // Ctrl-C, kill or a closed terminal stop the application between two
    // files and roll it back; a signal after a complete application ends
    // the run once the new version is recorded.
    SinaisAdiados adiados;
    if (!a.instalacaoNova) semDiario = abrirDiarioDaAtualizacao(a);
    if (semDiario.empty()) {
      r.aplicacao = aplicarPacote(face, a.pastaDoPacote, i.raiz, p, a.versaoNova);
      if (r.aplicacao.falhas == 0)
        semVersao = firmarNovaVersao(face, p, a, r.aplicacao.instalados);
      if (r.aplicacao.falhas > 0) r.naoVoltaram = desfazer(face, p, a, r.aplicacao);
      r.interrompida = r.aplicacao.falhas > 0 && SinaisAdiados::recebido() != 0;
      if (r.interrompida) adiados.tratado();
    }
  }
  // Whole or rolled back alike, no installed file is shared with the copy.
  if (!a.instalacaoNova) separarCopia(i.raiz, i.programaAnterior());
  // A new installation stays marked while it is neither whole nor undone.
  bool aplicou = r.aplicacao.instalados > 0 || r.aplicacao.falhas > 0;
  bool inteira = aplicou && r.aplicacao.falhas == 0 && !semVersao;
  if (a.instalacaoNova && (inteira || r.interrompida || !aplicou))
    fs::remove(i.instalacaoEmAndamento(), erro);
  if (!semDiario.empty()) return face.falha(semDiario);
  if (semVersao) return relatarVersaoNaoGravada(face, p, a, semVersao);
  return CONTINUA;
}

int recuperarAtualizacao(Face& face, const Instalacao& i, const Produto& p) {
  LeituraDoDiario l = lerDiario(i);
  if (!l.existe) return CONTINUA;
  face.usarLog(i.log());
  if (!l.diario)
    return relatarSemVolta(face, i,
                           "Há um registro de atualização interrompida em " + u8(i.diario()) +
                               ", mas ele " + l.motivo + " e não pode ser usado.");
  const Diario& d = *l.diario;
  std::vector<std::string> diferentes = diferencasDoInventario(d.copia, i.programaAnterior());
  if (!diferentes.empty())
    return relatarSemVolta(
        face, i,
        "Uma atualização anterior foi interrompida, mas a cópia do programa anterior em " +
            u8(i.programaAnterior()) + " não é a que ela guardou: " +
            std::to_string(diferentes.size()) + " entrada(s) faltam ou mudaram (" +
            listaCurta(diferentes) + "). A versão " + nomeDaAnterior(d) +
            " não pode voltar a partir dela.");
  int naoVoltaram;
  std::error_code erro;
  {
    SinaisAdiados adiados;  // a restoration is never left half done
    naoVoltaram = voltarVersaoAnterior(face, i.programaAnterior(), i.raiz, p);
    if (naoVoltaram == 0) voltarVersao(i, d, erro);
    if (naoVoltaram == 0 && !erro) sincronizar(i.raiz, erro);
    if (naoVoltaram == 0 && !erro) fecharDiario(i, erro);
  }
  if (naoVoltaram > 0 || erro) return relatarQueNaoVoltou(face, i, d, naoVoltaram, erro);
  face.registrar("atualização interrompida: versão " + nomeDaAnterior(d) + " restaurada");
  face.informar("Uma atualização anterior foi interrompida; a versão " + nomeDaAnterior(d) +
                " foi restaurada.");
  return CONTINUA;
}
