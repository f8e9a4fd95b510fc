// libFuzzer target for the readers of text that comes from outside: the
// release document (JSON, then its judgement), base64 (signatures, the
// built-in key), versions (the release document, "versao.txt") and the
// site's answers to range requests. Built by scripts/fuzz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "canal/documento.h"
#include "canal/json.h"
#include "canal/partes.h"
#include "comum/versao.h"
#include "comum/texto.h"

static void exigir(bool condicao) {
  if (!condicao) std::abort();
}

static void lerJson(const std::string& texto) {
  Parser p(texto);
  J doc = p.valor(0);
  exigir(p.pos <= texto.size() + 1);
  if (p.erro || doc.tipo != J::Tipo::objeto) return;
  // The chained lookups the release query makes, on any accepted object.
  const J& url = doc["pacote"]["url"];
  exigir(url.str() == (url.tipo == J::Tipo::texto ? url.cadeia : std::string()));
  exigir(doc["nao-existe"]["x"].tipo == J::Tipo::nulo);
}

// Whatever the text, the judgement is consistent with itself.
static void julgarDocumento(const std::string& texto) {
  Leitura r = lerDocumento(texto, "a-domia", false);
  exigir(r.motivo.empty() == (r.desfecho != Desfecho::invalida));
  exigir(!r.soOPacote || r.desfecho == Desfecho::invalida);
  const Lancamento& l = r.lancamento;
  int n[3];
  exigir(l.versaoPublicada.empty() || versaoValida(l.versaoPublicada, n));
  if (r.desfecho != Desfecho::publicada) return;
  exigir(!l.versaoPublicada.empty() && l.sha256.size() == 64 && !l.assinatura.empty());
  exigir(lerDocumento(texto, "a-domia", true).desfecho == Desfecho::publicada);
}

static void lerBase64(const std::string& texto) {
  std::vector<uint8_t> bytes = base64Decodifica(texto);
  exigir(bytes.size() <= texto.size() * 3 / 4 + 1);
}

static void lerVersao(const std::string& texto) {
  int n[3] = {-1, -1, -1};
  if (!versaoValida(texto, n)) {
    exigir(n[0] == -1 && n[1] == -1 && n[2] == -1);  // untouched on refusal
    return;
  }
  exigir(n[0] >= 0 && n[1] >= 0 && n[2] >= 0);
  for (char c : texto) exigir((c >= '0' && c <= '9') || c == '.');
  // The same numbers written plainly read back equal.
  char simples[48];
  std::snprintf(simples, sizeof simples, "%d.%d.%d", n[0], n[1], n[2]);
  int m[3];
  exigir(versaoValida(simples, m) && compararVersoes(n, m) == 0);
}

// Whatever the answers, only bytes of the ranges asked reach the caller,
// never more than asked, and a reading that stops says why.
static void lerPartes(const std::string& texto) {
  const uint64_t pedido = 4 + 20 + 1;
  uint64_t recebidos = 0;
  LeitorDasPartes leitor({{{5, 9}, {20, 40}}, {{100, 101}}}, [&recebidos](const char*, size_t n) {
    recebidos += n;
    return true;
  });
  const size_t meio = texto.size() / 2;
  bool seguiu = leitor.receber(texto.data(), meio) &&
                leitor.receber(texto.data() + meio, texto.size() - meio);
  exigir(recebidos <= pedido);
  exigir(seguiu != !leitor.problema.empty());
  exigir(!leitor.completo() || recebidos == pedido);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string texto(reinterpret_cast<const char*>(dados), tamanho);
  lerJson(texto);
  julgarDocumento(texto);
  lerBase64(texto);
  lerVersao(texto);
  lerPartes(texto);
  return 0;
}
