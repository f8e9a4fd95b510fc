// SHA-256 (both compression paths) and SHA-512 against the reference
// vectors and against libsodium, an independent implementation.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "verificacao/sha256.h"
#include "verificacao/sha512.h"

namespace {

struct Vetor {
  std::string algoritmo, nome, digest;
};

std::vector<Vetor> vetores() {
  // A file that can't be opened gives an empty list rather than an error, which is why the tests
  // count the vectors they checked.
  std::ifstream f(std::string(DADOS_DE_TESTE) + "/sha-vectors.txt");
  std::vector<Vetor> v;
  Vetor l;
  while (f >> l.algoritmo >> l.nome >> l.digest) v.push_back(l);
  return v;
}

// A numeric name means that many bytes of "a".
std::string mensagemDoVetor(const std::string& nome) {
  // The vectors are read as words separated by whitespace, so the empty message needs a name of
  // its own.
  if (nome == "empty") return "";
  // The name "3" stands for "aaa"; a name that starts with a letter is the message itself.
  if (nome[0] >= '0' && nome[0] <= '9') return std::string(std::stoul(nome), 'a');
  return nome;
}

std::string hex(const uint8_t* b, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // High half first, in lower case like the digests compared against: 0xba gives "ba".
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

std::string sha256Sodium(const std::vector<uint8_t>& dados) {
  uint8_t out[32];
  crypto_hash_sha256(out, dados.data(), dados.size());
  return hex(out, 32);
}

std::string sha512Sodium(const std::vector<uint8_t>& dados) {
  uint8_t out[64];
  crypto_hash_sha512(out, dados.data(), dados.size());
  return hex(out, 64);
}

std::string sha512Nosso(const uint8_t* dados, size_t n) {
  uint8_t out[64];
  sha512(out, dados, n);
  return hex(out, 64);
}

// Feeds the message in random pieces, some empty, some straddling blocks.
std::string sha256EmPedacos(const std::vector<uint8_t>& dados, std::mt19937& sorte,
                            size_t maiorPedaco) {
  Sha256 h;
  size_t i = 0;
  while (i < dados.size()) {
    // Zero is in the range on purpose and makes no progress, so maiorPedaco must be at least 1 for
    // the loop to end.
    size_t n = std::uniform_int_distribution<size_t>(0, maiorPedaco)(sorte);
    if (n > dados.size() - i) n = dados.size() - i;
    h.atualiza(dados.data() + i, n);
    i += n;
  }
  // For an empty message the loop never runs, which tests fim on an object that was fed nothing.
  return h.fim();
}

std::vector<uint8_t> aleatorios(std::mt19937& sorte, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(sorte());
  return v;
}

// Runs the test body once per SHA-256 compression path this machine has.
class CaminhoSha256 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when it has already run, as it does from the second test on, so only
    // negative values are failures.
    ASSERT_GE(sodium_init(), 0);
    if (GetParam() && !temExtensoesSha()) GTEST_SKIP() << "processador sem as extensões SHA";
    // The path is a setting shared by the whole process; it is saved before being changed so that
    // TearDown can put it back.
    antes_ = sha256Acelerado();
    sha256Acelerado() = GetParam();
  }
  void TearDown() override { sha256Acelerado() = antes_; }
  // Also what TearDown writes after a skip, since gtest calls it even then: false, the portable
  // path, on a machine without the extensions.
  bool antes_ = false;
};

TEST_P(CaminhoSha256, VetoresDeReferencia) {
  int conferidos = 0;
  for (const Vetor& v : vetores()) {
    if (v.algoritmo != "sha256") continue;
    std::string m = mensagemDoVetor(v.nome);
    Sha256 h;
    h.atualiza(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    EXPECT_EQ(h.fim(), v.digest) << v.nome;
    conferidos++;
  }
  EXPECT_GT(conferidos, 0) << "arquivo de vetores não encontrado";
}

TEST_P(CaminhoSha256, IgualAoLibsodiumEmPedacosQuaisquer) {
  std::mt19937 sorte(1234);
  // The first 300 cases take each length from 0 to 299 once, and the others a random one up to
  // 20000.
  for (int caso = 0; caso < 600; caso++) {
    size_t tamanho =
        caso < 300 ? size_t(caso) : std::uniform_int_distribution<size_t>(0, 20000)(sorte);
    std::vector<uint8_t> dados = aleatorios(sorte, tamanho);
    // The limits cycle around SHA-256's 64-byte block: case 10 hashes 10 bytes in pieces of up to
    // 64, case 11 hashes 11 in pieces of up to 65.
    size_t maiorPedaco = std::vector<size_t>{1, 7, 63, 64, 65, 200, 5000}[caso % 7];
    EXPECT_EQ(sha256EmPedacos(dados, sorte, maiorPedaco), sha256Sodium(dados))
        << "tamanho " << tamanho << ", pedaços até " << maiorPedaco;
  }
}

TEST_P(CaminhoSha256, MensagemGrandeDeUmaVezOuEmMegabytes) {
  std::mt19937 sorte(99);
  // The 17 extra bytes leave a partial block after the whole ones, so the large input also ends in
  // a tail.
  std::vector<uint8_t> dados = aleatorios(sorte, 3 * 1048576 + 17);
  Sha256 inteiro;
  inteiro.atualiza(dados.data(), dados.size());
  std::string esperado = sha256Sodium(dados);
  EXPECT_EQ(inteiro.fim(), esperado);
  EXPECT_EQ(sha256EmPedacos(dados, sorte, 1048576), esperado);
}

// The suffixes replace gtest's numeric ones, so a failure names the path it happened on.
INSTANTIATE_TEST_SUITE_P(Sha256, CaminhoSha256, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "extensoes" : "portatil"; });

TEST(Sha256, OsDoisCaminhosDaoOMesmoResultado) {
  if (!temExtensoesSha()) GTEST_SKIP() << "processador sem as extensões SHA";
  bool antes = sha256Acelerado();
  std::mt19937 sorte(7);
  for (int caso = 0; caso < 300; caso++) {
    std::vector<uint8_t> dados =
        aleatorios(sorte, std::uniform_int_distribution<size_t>(0, 4096)(sorte));
    std::string digest[2];
    for (int caminho = 0; caminho < 2; caminho++) {
      // Chosen before the object exists, so that one digest is computed entirely on one path.
      sha256Acelerado() = caminho == 1;
      Sha256 h;
      h.atualiza(dados.data(), dados.size());
      digest[caminho] = h.fim();
    }
    EXPECT_EQ(digest[0], digest[1]) << "tamanho " << dados.size();
  }
  // Later tests in the process would otherwise stay on the path used last. The checks above are
  // non-fatal, so this line is reached even when they fail.
  sha256Acelerado() = antes;
}

TEST(Sha256, NadaAlimentadoEPedacosVazios) {
  Sha256 h;
  // A null pointer with length zero must be accepted and change nothing, both before and after
  // real data.
  h.atualiza(nullptr, 0);
  h.atualiza(reinterpret_cast<const uint8_t*>("abc"), 3);
  h.atualiza(nullptr, 0);
  EXPECT_EQ(h.fim(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha512, VetoresDeReferencia) {
  int conferidos = 0;
  for (const Vetor& v : vetores()) {
    if (v.algoritmo != "sha512") continue;
    std::string m = mensagemDoVetor(v.nome);
    EXPECT_EQ(sha512Nosso(reinterpret_cast<const uint8_t*>(m.data()), m.size()), v.digest)
        << v.nome;
    conferidos++;
  }
  EXPECT_GT(conferidos, 0) << "arquivo de vetores não encontrado";
}

TEST(Sha512, IgualAoLibsodiumEmTodoTamanhoAte600) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 sorte(4321);
  // Every length up to 600 crosses each padding case (tail below or from
  // 112 bytes, one or two final blocks); then some longer ones.
  for (size_t tamanho = 0; tamanho < 700; tamanho++) {
    // Of the 700 rounds, 600 use their own number as the length and the last 100 draw one from 600
    // to 100000.
    size_t n = tamanho < 600 ? tamanho : std::uniform_int_distribution<size_t>(600, 100000)(sorte);
    std::vector<uint8_t> dados = aleatorios(sorte, n);
    EXPECT_EQ(sha512Nosso(dados.data(), dados.size()), sha512Sodium(dados)) << "tamanho " << n;
  }
}

}  // namespace
