#include "canal/documento.h"

#include <algorithm>

#include "canal/json.h"
#include "comum/versao.h"
#include "comum/configuracao.h"
#include "comum/texto.h"
#include "verificacao/sha256.h"

namespace {

// A line end or any other control in the address would reach curl's
// command line and its messages as the server wrote it.
bool temControles(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A value of one line as the user may read it: a line end the server put
// there would start a line of its choosing.
std::string numaLinha(const std::string& s) {
  std::string r = semControles(s);
  r.erase(std::remove(r.begin(), r.end(), '\n'), r.end());
  return r;
}

Leitura invalida(Leitura r, const std::string& motivo) {
  r.desfecho = Desfecho::invalida;
  r.motivo = motivo;
  return r;
}

// The optional "indice" entry. Whatever is wrong with it costs only the
// reuse of the previous package, never the update.
void lerEntradaDoIndice(const J& indice, bool teste, const std::string& base, Lancamento& l) {
  if (indice.tipo == J::Tipo::nulo) {
    l.semIndice = "o documento da versão não traz índice do pacote.";
    return;
  }
  std::string url = indice["url"].str();
  double tamanho = indice["tamanho"].numero;
  bool doSite = teste || url.compare(0, base.size(), base) == 0;
  if (indice.tipo != J::Tipo::objeto || url.empty() || !doSite ||
      indice["tamanho"].tipo != J::Tipo::numero || !(tamanho > 0)) {
    l.semIndice = "o índice do pacote no documento da versão está malformado.";
    return;
  }
  l.urlDoIndice = url;
  l.tamanhoDoIndice = tamanho;
}

// The "pacote" entry: complete, signed and from the release site.
Leitura lerPacote(const J& pacote, bool teste, const std::string& base, Leitura r) {
  Lancamento& l = r.lancamento;
  l.url = pacote["url"].str();
  l.arquivo = semControles(pacote["arquivo"].str());
  l.sha256 = minusculas(pacote["sha256"].str());
  l.assinatura = pacote["assinatura"].str();
  l.tamanho = pacote["tamanho"].numero;
  r.soOPacote = true;
  if (l.url.empty() || pacote["tamanho"].tipo != J::Tipo::numero ||
      !pareceSha256(l.sha256))
    return invalida(r, "dados do pacote incompletos no servidor.");
  if (l.assinatura.empty())
    return invalida(r, "o pacote não vem assinado; por segurança não instalo.");
  if ((!teste && l.url.compare(0, base.size(), base) != 0) || temControles(l.url))
    return invalida(r, "endereço de download fora do esperado: " + numaLinha(l.url));
  lerEntradaDoIndice(pacote["indice"], teste, base, l);
  r.soOPacote = false;
  r.desfecho = Desfecho::publicada;
  return r;
}

}  // namespace

Leitura lerDocumento(const std::string& texto, const std::string& idProduto, bool teste,
                     const std::string& base) {
  Leitura r;
  Parser leitor(texto);
  J doc = leitor.valor(0);
  if (leitor.erro || doc.tipo != J::Tipo::objeto)
    return invalida(r, "resposta do servidor inválida.");

  std::string programa = doc["programa"].str();
  std::string versao = doc["versao"].str();
  if (programa != idProduto && !versao.empty())
    return invalida(r, "a resposta é de outro programa (" + numaLinha(programa) + ").");
  if (doc["versao"].tipo != J::Tipo::texto) {
    r.desfecho = Desfecho::naoPublicada;
    return r;
  }
  bool valida = versaoValida(versao, r.lancamento.numeros);
  if (valida) r.lancamento.versaoPublicada = versao;
  std::string sistema = doc["sistema"].str();
  if (sistema != SISTEMA)
    return invalida(r, "a resposta é de outro sistema (" + numaLinha(sistema) + ").");
  if (!valida) return invalida(r, "versão inválida no servidor: " + numaLinha(versao));
  r.lancamento.notas = semControles(doc["notas"].str());
  return lerPacote(doc["pacote"], teste, base, r);
}
