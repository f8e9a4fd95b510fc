// The release document read without a site: every outcome, the sentence
// of every refusal, and what each outcome still tells the chooser and the
// decision.
#include "canal/documento.h"

#include <gtest/gtest.h>

#include <string>

#include "comum/configuracao.h"

namespace {

// Right length and valid lower-case hex, so a case can spoil one property at a time: substr(1)
// leaves 63 digits.
const std::string SHA = std::string(64, 'a');

// A sound document for a-domia 2.0.0 whose members can be swapped one by one.
struct Documento {
  // Each member holds a whole "key": value pair, so a case can change the value's type as well as
  // its content, or drop the pair by emptying the string.
  std::string programa = "\"programa\": \"a-domia\"";
  std::string versao = "\"versao\": \"2.0.0\"";
  std::string sistema = "\"sistema\": \"linux\"";
  std::string notas = "\"notas\": \"Linha 1\\nLinha 2\"";
  std::string url = "\"url\": \"" + std::string(URL_BASE) + "baixar/a-domia/p.tar.gz\"";
  std::string sha256 = "\"sha256\": \"" + SHA + "\"";
  // Four characters cannot encode a 64-byte signature: these tests check that the text is required
  // and carried along, not that it verifies.
  std::string assinatura = "\"assinatura\": \"QUJD\"";
  std::string tamanho = "\"tamanho\": 1234";

  // Builds the inner pacote object first, then the outer one. Empty members are skipped along with
  // their comma, so dropping one still leaves valid JSON. "arquivo" is fixed, which keeps pacote
  // from ever being empty.
  std::string texto() const {
    std::string pacote;
    for (const std::string& m : {url, sha256, assinatura, tamanho, std::string("\"arquivo\": \"p.tar.gz\"")})
      if (!m.empty()) pacote += (pacote.empty() ? "" : ", ") + m;
    std::string doc;
    for (const std::string& m : {programa, versao, sistema, notas, "\"pacote\": {" + pacote + "}"})
      if (!m.empty()) doc += (doc.empty() ? "" : ", ") + m;
    return "{" + doc + "}";
  }
};

// Applies mudar to a fresh sound document and returns its text, so no case inherits another's
// change.
template <typename F>
std::string com(F mudar) {
  Documento d;
  mudar(d);
  return d.texto();
}

const Desfecho PUBLICADA = Desfecho::publicada;
const Desfecho NAO_PUBLICADA = Desfecho::naoPublicada;
const Desfecho INVALIDA = Desfecho::invalida;

}  // namespace

TEST(LerDocumento, UmDocumentoCompleto) {
  Leitura r = lerDocumento(Documento().texto(), "a-domia", false);
  // Stops here on a refusal, printing the reason, since the fields below are only of interest in a
  // published document.
  ASSERT_EQ(r.desfecho, PUBLICADA) << r.motivo;
  EXPECT_EQ(r.motivo, "");
  EXPECT_FALSE(r.soOPacote);
  const Lancamento& l = r.lancamento;
  EXPECT_EQ(l.versaoPublicada, "2.0.0");
  EXPECT_EQ(l.numeros[0], 2);
  EXPECT_EQ(l.url, std::string(URL_BASE) + "baixar/a-domia/p.tar.gz");
  EXPECT_EQ(l.arquivo, "p.tar.gz");
  EXPECT_EQ(l.sha256, SHA);
  EXPECT_EQ(l.assinatura, "QUJD");
  EXPECT_EQ(l.tamanho, 1234);
  // The document carries the two-character JSON escape \n; the reader must turn it into a real
  // line end.
  EXPECT_EQ(l.notas, "Linha 1\nLinha 2");
}

// Rows with two faults pin which one is reported. A version that is absent or not text means "not
// published" even for another program; an empty version text is reported ahead of the wrong
// program; and the wrong system is reported ahead of a malformed version such as "2.0".
TEST(LerDocumento, Desfechos) {
  const std::string INCOMPLETOS = "dados do pacote incompletos no servidor.";
  struct Caso {
    const char* nome;
    std::string texto;
    Desfecho desfecho;
    std::string motivo;
    // True in the rows where only the package's own data is at fault; the version is then still
    // filled in, as versaoLida shows.
    bool soOPacote;
    std::string versaoLida;  // what the chooser shows
  } casos[] = {
      {"objeto vazio", "{}", NAO_PUBLICADA, "", false, ""},
      {"versão que não é texto", com([](Documento& d) { d.versao = "\"versao\": 2"; }),
       NAO_PUBLICADA, "", false, ""},
      {"outro programa sem versão",
       com([](Documento& d) { d.programa = "\"programa\": \"a-fisco\""; d.versao = ""; }),
       NAO_PUBLICADA, "", false, ""},
      {"outro programa e versão vazia",
       com([](Documento& d) { d.programa = "\"programa\": \"a-fisco\""; d.versao = "\"versao\": \"\""; }),
       INVALIDA, "versão inválida no servidor: ", false, ""},
      {"não é JSON", "<html>", INVALIDA, "resposta do servidor inválida.", false, ""},
      {"uma lista", "[1]", INVALIDA, "resposta do servidor inválida.", false, ""},
      {"texto depois do objeto", Documento().texto() + "\n<html>lixo</html>", PUBLICADA, "", false,
       "2.0.0"},
      {"outro programa", com([](Documento& d) { d.programa = "\"programa\": \"a-fisco\""; }),
       INVALIDA, "a resposta é de outro programa (a-fisco).", false, ""},
      {"sem programa", com([](Documento& d) { d.programa = ""; }), INVALIDA,
       "a resposta é de outro programa ().", false, ""},
      {"outro sistema", com([](Documento& d) { d.sistema = "\"sistema\": \"Linux\""; }), INVALIDA,
       "a resposta é de outro sistema (Linux).", false, "2.0.0"},
      {"outro sistema e versão inválida",
       com([](Documento& d) { d.sistema = ""; d.versao = "\"versao\": \"2.0\""; }), INVALIDA,
       "a resposta é de outro sistema ().", false, ""},
      {"versão inválida", com([](Documento& d) { d.versao = "\"versao\": \" 2.0.0\""; }), INVALIDA,
       "versão inválida no servidor:  2.0.0", false, ""},
      {"versão com zeros à esquerda", com([](Documento& d) { d.versao = "\"versao\": \"02.0.0\""; }),
       PUBLICADA, "", false, "02.0.0"},
      {"sem url", com([](Documento& d) { d.url = ""; }), INVALIDA, INCOMPLETOS, true, "2.0.0"},
      {"tamanho em texto", com([](Documento& d) { d.tamanho = "\"tamanho\": \"1234\""; }),
       INVALIDA, INCOMPLETOS, true, "2.0.0"},
      {"sha256 curto", com([](Documento& d) { d.sha256 = "\"sha256\": \"" + SHA.substr(1) + "\""; }),
       INVALIDA, INCOMPLETOS, true, "2.0.0"},
      {"sha256 não hexadecimal",
       com([](Documento& d) { d.sha256 = "\"sha256\": \"" + std::string(64, 'g') + "\""; }),
       INVALIDA, INCOMPLETOS, true, "2.0.0"},
      {"sha256 em maiúsculas",
       com([](Documento& d) { d.sha256 = "\"sha256\": \"" + std::string(64, 'A') + "\""; }),
       PUBLICADA, "", false, "2.0.0"},
      {"sem assinatura", com([](Documento& d) { d.assinatura = ""; }), INVALIDA,
       "o pacote não vem assinado; por segurança não instalo.", true, "2.0.0"},
      {"pacote de outro site",
       com([](Documento& d) { d.url = "\"url\": \"https://exemplo.com/p.tar.gz\""; }), INVALIDA,
       "endereço de download fora do esperado: https://exemplo.com/p.tar.gz", true, "2.0.0"},
  };
  // EXPECT with the case's name, rather than ASSERT, lets every row report even after one fails.
  for (const Caso& c : casos) {
    Leitura r = lerDocumento(c.texto, "a-domia", false);
    EXPECT_EQ(r.desfecho, c.desfecho) << c.nome;
    EXPECT_EQ(r.motivo, c.motivo) << c.nome;
    EXPECT_EQ(r.soOPacote, c.soOPacote) << c.nome;
    EXPECT_EQ(r.lancamento.versaoPublicada, c.versaoLida) << c.nome;
  }
}

// The base address's trailing "/" is part of the prefix: a host whose name
// merely begins like the site's is another host.
TEST(LerDocumento, EnderecoDoPacote) {
  std::string base = URL_BASE;
  // If the base is H followed by "/", this gives H followed by ".exemplo.com/p.tar.gz", which a
  // prefix test without the slash would accept.
  std::string parecido = base.substr(0, base.size() - 1) + ".exemplo.com/p.tar.gz";
  std::string texto = com([&](Documento& d) { d.url = "\"url\": \"" + parecido + "\""; });
  EXPECT_EQ(lerDocumento(texto, "a-domia", false).motivo,
            "endereço de download fora do esperado: " + parecido);
  // With teste any host will do, but the signature is still required.
  EXPECT_EQ(lerDocumento(texto, "a-domia", true).desfecho, PUBLICADA);
  // Two departures at once: teste lifts the host rule, so the reason given must be the absent
  // signature.
  std::string semAssinatura = com([&](Documento& d) {
    d.url = "\"url\": \"" + parecido + "\"";
    d.assinatura = "";
  });
  EXPECT_EQ(lerDocumento(semAssinatura, "a-domia", true).motivo,
            "o pacote não vem assinado; por segurança não instalo.");
}

// A control in the package's address (a line end first of all) refuses
// the document, on the site's own address and with teste alike: it would
// reach curl's command line and its messages as the server wrote it.
TEST(LerDocumento, ControlesNoEnderecoDoPacote) {
  const std::string caminho = std::string(URL_BASE) + "baixar/a-domia/p.tar.gz";
  // The doubled backslashes put JSON escapes in the document, not raw controls. The text therefore
  // stays valid JSON, and the control appears only once the reader decodes the string.
  for (const char* controle : {"\\r\\n", "\\n", "\\r", "\\t", "\\u0000", "\\u001b", "\\u007f"}) {
    SCOPED_TRACE(controle);
    std::string texto = com([&](Documento& d) {
      d.url = "\"url\": \"" + caminho + controle + "@@instalador 200 https://outro.exemplo/\"";
    });
    for (bool teste : {false, true}) {
      Leitura r = lerDocumento(texto, "a-domia", teste);
      EXPECT_EQ(r.desfecho, INVALIDA);
      EXPECT_TRUE(r.soOPacote);
      // rfind from position 0 tests for a prefix. What follows caminho is left open, since only
      // the absence of raw controls matters there.
      EXPECT_EQ(r.motivo.rfind("endereço de download fora do esperado: " + caminho, 0), 0u)
          << r.motivo;
      // The c >= 0 guard is for platforms where char is signed: the UTF-8 bytes of "ç" are
      // negative there and would otherwise count as below 0x20.
      for (char c : r.motivo) EXPECT_FALSE((c >= 0 && c < 0x20) || c == 0x7f) << r.motivo;
    }
  }
}

TEST(LerDocumento, CaminhoNoSite) {
  // No leading slash, because the path is meant to follow URL_BASE, which ends in one.
  EXPECT_EQ(caminhoDoDocumento("a-domia"), "baixar/a-domia/ultima-linux.json");
}

// The package's index is optional and unsigned: whatever is wrong with it
// leaves the document published, only without an index to use.
TEST(LerDocumento, IndiceDoPacote) {
  const std::string doSite = std::string(URL_BASE) + "baixar/a-domia/p.tar.gz.indice";
  struct Caso {
    const char* nome;
    std::string indice;  // the entry as it follows "tamanho"; empty: none
    std::string url;     // what is read; empty: no index
    // Why no index can be used; empty when one can. An absent or null entry counts as not
    // supplied, while one that is present but unusable counts as malformed.
    std::string semIndice;
  } casos[] = {
      {"completo", "\"indice\": {\"url\": \"" + doSite + "\", \"tamanho\": 80}", doSite, ""},
      {"ausente", "", "", "o documento da versão não traz índice do pacote."},
      {"nulo", "\"indice\": null", "", "o documento da versão não traz índice do pacote."},
      {"texto", "\"indice\": \"x\"", "", "o índice do pacote no documento da versão está malformado."},
      {"sem tamanho", "\"indice\": {\"url\": \"" + doSite + "\"}", "",
       "o índice do pacote no documento da versão está malformado."},
      {"tamanho zero", "\"indice\": {\"url\": \"" + doSite + "\", \"tamanho\": 0}", "",
       "o índice do pacote no documento da versão está malformado."},
      {"tamanho em texto", "\"indice\": {\"url\": \"" + doSite + "\", \"tamanho\": \"80\"}", "",
       "o índice do pacote no documento da versão está malformado."},
      {"sem endereço", "\"indice\": {\"tamanho\": 80}", "",
       "o índice do pacote no documento da versão está malformado."},
      {"de outro site", "\"indice\": {\"url\": \"https://outro.example/i\", \"tamanho\": 80}", "",
       "o índice do pacote no documento da versão está malformado."},
  };
  for (const Caso& c : casos) {
    std::string texto = com([&](Documento& d) {
      // Appending to tamanho places the entry inside pacote, because texto() copies that member
      // there verbatim.
      if (!c.indice.empty()) d.tamanho += ", " + c.indice;
    });
    Leitura r = lerDocumento(texto, "a-domia", false);
    // A refused document ends the whole test: an index fault must never cost the release itself.
    ASSERT_EQ(r.desfecho, PUBLICADA) << c.nome << ": " << r.motivo;
    EXPECT_EQ(r.lancamento.urlDoIndice, c.url) << c.nome;
    EXPECT_EQ(r.lancamento.semIndice, c.semIndice) << c.nome;
    // The size must be cleared along with the address: the row from another site announces 80 but
    // has to read as 0.
    EXPECT_EQ(r.lancamento.tamanhoDoIndice, c.url.empty() ? 0 : 80) << c.nome;
  }
}
