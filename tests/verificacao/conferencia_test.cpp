// The two package checks: what they accept, the sentence of each refusal,
// and the exact bytes of the signed statement.
#include "verificacao/conferencia.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


namespace fs = std::filesystem;

namespace {

// The SHA-256 of the three bytes "abc", in lowercase hex. The case matters: it goes into the
// signed statement as text, and an uppercase copy is refused further down.
const std::string DIGEST_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Expected when the signature decodes to the right length but does not verify; text that cannot be
// decoded to 64 bytes gets the format message instead.
const std::string NAO_CONFERE = "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado.";

// Owns one fresh folder per test and removes it with its contents at the end of the scope, so
// paths returned by escreve are good only while the object lives.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char modelo[] = "/tmp/conferencia-XXXXXX";
    caminho_ = mkdtemp(modelo);
  }
  ~PastaTemporaria() {
    // With an error_code, a failed removal is not thrown as a filesystem_error out of the
    // destructor, which would end the whole test run.
    std::error_code e;
    fs::remove_all(caminho_, e);
  }
  fs::path escreve(const std::string& nome, const std::string& conteudo) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(caminho_ / nome, std::ios::binary) << conteudo;
    return caminho_ / nome;
  }
  const fs::path& caminho() const { return caminho_; }

 private:
  fs::path caminho_;
};

TEST(ConferirTamanhoESha256, TamanhoEDigestCertos) {
  PastaTemporaria pasta;
  fs::path arquivo = pasta.escreve("pacote.tar.gz", "abc");
  std::string digest;
  EXPECT_EQ(conferirTamanhoESha256(arquivo, 3, DIGEST_ABC, digest), "");
  EXPECT_EQ(digest, DIGEST_ABC);
}

TEST(ConferirTamanhoESha256, Recusas) {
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
    // A double, so that 3.5 can be asked for: cut down to an integer it would be 3 and match
    // "abc". In both one-byte cases the digest is right, so the size alone must cause the refusal.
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
    std::string digest;
    EXPECT_EQ(conferirTamanhoESha256(c.arquivo, c.tamanho, DIGEST_ABC, digest), c.mensagem)
        << c.nome;
  }
}

TEST(ConferirTamanhoESha256, ArquivoDeVariosMegabytes) {
  PastaTemporaria pasta;
  std::string conteudo;
  // Running numbers ("0,1,2,...") make the content differ along its length, so a piece hashed
  // twice, skipped or out of order changes the digest. It stops at 3145828 bytes or just over,
  // past a whole number of megabytes.
  for (int i = 0; conteudo.size() < 3 * 1048576 + 100; i++) conteudo += std::to_string(i) + ",";
  fs::path arquivo = pasta.escreve("grande", conteudo);
  ASSERT_GE(sodium_init(), 0);
  uint8_t h[32];
  crypto_hash_sha256(h, reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size());
  // 32 bytes give 64 hex digits, plus the closing zero.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  std::string digest;
  EXPECT_EQ(conferirTamanhoESha256(arquivo, double(conteudo.size()), hex, digest), "");
  EXPECT_EQ(digest, hex);
}

// The version keeps its leading zero, and the last line ends in a line break too.
TEST(MensagemAssinada, SeisLinhasExatas) {
  EXPECT_EQ(mensagemAssinada("a-domia", "01.2.3", DIGEST_ABC),
            "quorbit-publicar-v1\na-domia\n01.2.3\nlinux\npacote\n" + DIGEST_ABC + "\n");
}

// A throwaway maker's key, signing whatever statement a case asks for.
class Fabricante {
 public:
  Fabricante() {
    // ASSERT macros cannot be used in a constructor, and without libsodium ready no key here would
    // mean anything.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publica_, secreta_);
  }
  std::vector<uint8_t> publica() const { return std::vector<uint8_t>(publica_, publica_ + 32); }
  std::string assina(const std::string& mensagem) const {
    uint8_t a[64];
    crypto_sign_detached(a, nullptr, reinterpret_cast<const uint8_t*>(mensagem.data()),
                         mensagem.size(), secreta_);
    // 64 bytes become 86 characters and "==", 88 in all; the macro also counts the closing zero.
    char b64[sodium_base64_ENCODED_LEN(64, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, a, 64, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }

 private:
  uint8_t publica_[32], secreta_[64];
};

TEST(ConferirAssinatura, AssinaturaCertaConfere) {
  Fabricante f;
  std::string a = f.assina(mensagemAssinada("a-domia", "01.2.3", DIGEST_ABC));
  ASSERT_EQ(a.substr(a.size() - 2), "==");
  // The same signature must pass with its padding and without it.
  for (const std::string& texto : {a, a.substr(0, a.size() - 2)}) {
    EXPECT_EQ(conferirAssinatura(texto, "a-domia", "01.2.3", DIGEST_ABC, f.publica()), "")
        << texto;
  }
}

TEST(ConferirAssinatura, FormatoInvalido) {
  Fabricante f;
  std::string a = f.assina(mensagemAssinada("a-domia", "1.2.3", DIGEST_ABC));
  std::string quebrada = a.substr(0, 40) + "\n" + a.substr(40);
  std::string curta = a.substr(0, 84);           // 63 bytes
  // The 86 characters without padding hold the 64 bytes; four more make 90, still well-formed
  // base64, so only the length is wrong.
  std::string longa = a.substr(0, 86) + "AAAA";  // 67 bytes
  for (const std::string& texto : {quebrada, curta, longa, std::string("!!"), std::string("")}) {
    EXPECT_EQ(conferirAssinatura(texto, "a-domia", "1.2.3", DIGEST_ABC, f.publica()),
              "assinatura em formato inválido.")
        << texto;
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
    // Each statement is really signed with the key that is then checked, so a refusal can come
    // only from the statement's bytes differing from those rebuilt from the arguments.
    std::string a = f.assina(c.assinada);
    EXPECT_EQ(conferirAssinatura(a, "a-domia", "01.2.3", DIGEST_ABC, f.publica()), NAO_CONFERE)
        << c.nome;
  }
}

TEST(ConferirAssinatura, OutraChaveNaoConfere) {
  Fabricante f, outro;
  std::string a = f.assina(mensagemAssinada("a-domia", "1.2.3", DIGEST_ABC));
  EXPECT_EQ(conferirAssinatura(a, "a-domia", "1.2.3", DIGEST_ABC, outro.publica()), NAO_CONFERE);
}

}  // namespace
