// The two package checks as the update runs them: what they print, what
// they refuse, and the exact bytes of the signed statement.
#include "verificacao/conferencia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "comum/console.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const std::string DIGEST_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string CONFERIDO = "Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n";
const std::string NAO_CONFERE = "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado.";

// What one call printed on each stream, and what it returned.
struct Saida {
  int status;
  std::string out, err;
};

template <typename F>
Saida capturar(F passo) {
  interativo = false;  // falha must not wait for Enter
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = passo();
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

class PastaTemporaria {
 public:
  PastaTemporaria() {
    char modelo[] = "/tmp/conferencia-XXXXXX";
    caminho_ = mkdtemp(modelo);
  }
  ~PastaTemporaria() {
    std::error_code e;
    fs::remove_all(caminho_, e);
  }
  fs::path escreve(const std::string& nome, const std::string& conteudo) const {
    std::ofstream(caminho_ / nome, std::ios::binary) << conteudo;
    return caminho_ / nome;
  }
  const fs::path& caminho() const { return caminho_; }

 private:
  fs::path caminho_;
};

TEST(ConferirPacote, TamanhoEDigestCertos) {
  PastaTemporaria pasta;
  fs::path arquivo = pasta.escreve("pacote.tar.gz", "abc");
  Lancamento l;
  l.tamanho = 3;
  l.sha256 = DIGEST_ABC;
  std::string digest;
  Saida s = capturar([&] { return conferirPacote(arquivo, l, digest); });
  EXPECT_EQ(s.status, -1);
  EXPECT_EQ(digest, DIGEST_ABC);
  EXPECT_EQ(s.out, "Conferindo o arquivo baixado (tamanho, SHA-256 e assinatura)...\n");
  EXPECT_EQ(s.err, "");
}

TEST(ConferirPacote, Recusas) {
  PastaTemporaria pasta;
  fs::path abc = pasta.escreve("abc", "abc");
  fs::path abd = pasta.escreve("abd", "abd");
  fs::create_directory(pasta.caminho() / "pasta");
  const std::string TAMANHO = "o tamanho do arquivo baixado não confere com o do servidor.";
  const std::string SHA =
      "o SHA-256 do arquivo baixado não confere com o do servidor (arquivo corrompido ou "
      "adulterado).";
  struct Caso {
    const char* nome;
    fs::path arquivo;
    double tamanho;
    std::string mensagem;
  } casos[] = {
      {"arquivo ausente", pasta.caminho() / "nada", 3, "não consegui ler o arquivo baixado."},
      {"um byte a menos", abc, 4, TAMANHO},
      {"um byte a mais", abc, 2, TAMANHO},
      {"tamanho fracionário", abc, 3.5, TAMANHO},
      {"mesmo tamanho, outro conteúdo", abd, 3, SHA},
      {"uma pasta em vez do arquivo", pasta.caminho() / "pasta", 3, TAMANHO},
  };
  for (const Caso& c : casos) {
    Lancamento l;
    l.tamanho = c.tamanho;
    l.sha256 = DIGEST_ABC;
    std::string digest;
    Saida s = capturar([&] { return conferirPacote(c.arquivo, l, digest); });
    EXPECT_EQ(s.status, 1) << c.nome;
    EXPECT_THAT(s.out, HasSubstr("Conferindo o arquivo baixado")) << c.nome;
    EXPECT_THAT(s.err, HasSubstr("ERRO: " + c.mensagem + "\n")) << c.nome;
  }
}

TEST(ConferirPacote, ArquivoDeVariosMegabytes) {
  PastaTemporaria pasta;
  std::string conteudo;
  for (int i = 0; conteudo.size() < 3 * 1048576 + 100; i++) conteudo += std::to_string(i) + ",";
  fs::path arquivo = pasta.escreve("grande", conteudo);
  ASSERT_GE(sodium_init(), 0);
  uint8_t h[32];
  crypto_hash_sha256(h, reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  Lancamento l;
  l.tamanho = double(conteudo.size());
  l.sha256 = hex;
  std::string digest;
  Saida s = capturar([&] { return conferirPacote(arquivo, l, digest); });
  EXPECT_EQ(s.status, -1) << s.err;
  EXPECT_EQ(digest, hex);
}

TEST(MensagemAssinada, SeisLinhasExatas) {
  EXPECT_EQ(mensagemAssinada("a-domia", "01.2.3", DIGEST_ABC),
            "quorbit-publicar-v1\na-domia\n01.2.3\nlinux\npacote\n" + DIGEST_ABC + "\n");
}

// A throwaway maker's key, signing whatever statement a case asks for.
class Fabricante {
 public:
  Fabricante() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publica_, secreta_);
  }
  std::vector<uint8_t> publica() const { return std::vector<uint8_t>(publica_, publica_ + 32); }
  std::string assina(const std::string& mensagem) const {
    uint8_t a[64];
    crypto_sign_detached(a, nullptr, reinterpret_cast<const uint8_t*>(mensagem.data()),
                         mensagem.size(), secreta_);
    char b64[sodium_base64_ENCODED_LEN(64, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, a, 64, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }

 private:
  uint8_t publica_[32], secreta_[64];
};

Lancamento lancamento(const std::string& versao, const std::string& assinatura) {
  Lancamento l;
  l.versaoPublicada = versao;
  l.assinatura = assinatura;
  return l;
}

TEST(ConferirAssinatura, AssinaturaCertaImprimeConferido) {
  Fabricante f;
  std::string a = f.assina(mensagemAssinada("a-domia", "01.2.3", DIGEST_ABC));
  ASSERT_EQ(a.substr(a.size() - 2), "==");
  for (const std::string& texto : {a, a.substr(0, a.size() - 2)}) {
    Saida s = capturar([&] {
      return conferirAssinatura(lancamento("01.2.3", texto), "a-domia", DIGEST_ABC, f.publica());
    });
    EXPECT_EQ(s.status, -1) << texto;
    EXPECT_EQ(s.out, CONFERIDO);
    EXPECT_EQ(s.err, "");
  }
}

TEST(ConferirAssinatura, FormatoInvalido) {
  Fabricante f;
  std::string a = f.assina(mensagemAssinada("a-domia", "1.2.3", DIGEST_ABC));
  std::string quebrada = a.substr(0, 40) + "\n" + a.substr(40);
  std::string curta = a.substr(0, 84);           // 63 bytes
  std::string longa = a.substr(0, 86) + "AAAA";  // 67 bytes
  for (const std::string& texto : {quebrada, curta, longa, std::string("!!"), std::string("")}) {
    Saida s = capturar([&] {
      return conferirAssinatura(lancamento("1.2.3", texto), "a-domia", DIGEST_ABC, f.publica());
    });
    EXPECT_EQ(s.status, 1) << texto;
    EXPECT_EQ(s.out, "");
    EXPECT_THAT(s.err, HasSubstr("ERRO: assinatura em formato inválido.\n")) << texto;
  }
}

// The statement is bytes: anything but exactly the six lines is refused.
TEST(ConferirAssinatura, DeclaracaoDiferenteNaoConfere) {
  Fabricante f;
  std::string maiusculo = DIGEST_ABC;
  for (char& c : maiusculo) c = char(toupper(c));
  std::string certa = mensagemAssinada("a-domia", "01.2.3", DIGEST_ABC);
  struct Caso {
    const char* nome;
    std::string assinada;
  } casos[] = {
      {"digest maiúsculo", mensagemAssinada("a-domia", "01.2.3", maiusculo)},
      {"versão normalizada", mensagemAssinada("a-domia", "1.2.3", DIGEST_ABC)},
      {"outra versão", mensagemAssinada("a-domia", "01.2.4", DIGEST_ABC)},
      {"outro produto", mensagemAssinada("a-fisco", "01.2.3", DIGEST_ABC)},
      {"sem a quebra final", certa.substr(0, certa.size() - 1)},
      {"com CR LF",
       "quorbit-publicar-v1\r\na-domia\r\n01.2.3\r\nlinux\r\npacote\r\n" + DIGEST_ABC + "\r\n"},
      {"com zero final", certa + std::string(1, '\0')},
  };
  for (const Caso& c : casos) {
    std::string a = f.assina(c.assinada);
    Saida s = capturar([&] {
      return conferirAssinatura(lancamento("01.2.3", a), "a-domia", DIGEST_ABC, f.publica());
    });
    EXPECT_EQ(s.status, 1) << c.nome;
    EXPECT_EQ(s.out, "") << c.nome;
    EXPECT_THAT(s.err, HasSubstr("ERRO: " + NAO_CONFERE + "\n")) << c.nome;
  }
}

TEST(ConferirAssinatura, OutraChaveNaoConfere) {
  Fabricante f, outro;
  std::string a = f.assina(mensagemAssinada("a-domia", "1.2.3", DIGEST_ABC));
  Saida s = capturar([&] {
    return conferirAssinatura(lancamento("1.2.3", a), "a-domia", DIGEST_ABC, outro.publica());
  });
  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.err, HasSubstr(NAO_CONFERE));
}

}  // namespace
