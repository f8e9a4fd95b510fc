// Ed25519 verification: the RFC 8032 vectors, tampered signatures, the
// field arithmetic's edge values, and a differential run against libsodium.
#include "verificacao/ed25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "apoio/vetores.h"

namespace {

struct VetorRfc {
  std::string nome;
  std::vector<uint8_t> publica, mensagem, assinatura;
};

std::vector<VetorRfc> vetoresRfc() {
  std::ifstream f(std::string(DADOS_DE_TESTE) + "/ed25519-rfc8032.txt");
  std::vector<VetorRfc> vetores;
  std::map<std::string, std::string> campos;
  std::string linha;
  auto fecha = [&] {
    if (campos.count("signature"))
      vetores.push_back({campos["name"], deHex(campos["public"]), deHex(campos["message"]),
                         deHex(campos["signature"])});
    campos.clear();
  };
  while (std::getline(f, linha)) {
    size_t dois = linha.find(':');
    if (dois == std::string::npos) {
      fecha();
      continue;
    }
    std::string valor = linha.substr(dois + 1);
    if (!valor.empty() && valor[0] == ' ') valor.erase(0, 1);
    campos[linha.substr(0, dois)] = valor;
  }
  fecha();
  return vetores;
}

bool confere(const std::vector<uint8_t>& assinatura, const std::vector<uint8_t>& mensagem,
             const std::vector<uint8_t>& publica) {
  return confereAssinatura(assinatura.data(), std::string(mensagem.begin(), mensagem.end()),
                           publica.data());
}

TEST(Ed25519, VetoresDaRfc8032Conferem) {
  auto vetores = vetoresRfc();
  ASSERT_EQ(vetores.size(), 4u);
  for (const auto& v : vetores) EXPECT_TRUE(confere(v.assinatura, v.mensagem, v.publica)) << v.nome;
}

TEST(Ed25519, TrocarQualquerBitDaAssinaturaFalha) {
  // Every bit of R and S of the first vector; a sample of bits of the others.
  auto vetores = vetoresRfc();
  for (size_t n = 0; n < vetores.size(); n++) {
    const auto& v = vetores[n];
    for (int bit = 0; bit < 512; bit += n == 0 ? 1 : 13) {
      auto a = v.assinatura;
      a[bit / 8] ^= uint8_t(1 << (bit % 8));
      EXPECT_FALSE(confere(a, v.mensagem, v.publica)) << v.nome << ", bit " << bit;
    }
  }
}

TEST(Ed25519, TrocarQualquerBitDaMensagemFalha) {
  for (const auto& v : vetoresRfc()) {
    for (size_t bit = 0; bit<v.mensagem.size() * 8; bit += v.mensagem.size()> 2 ? 7 : 1) {
      auto m = v.mensagem;
      m[bit / 8] ^= uint8_t(1 << (bit % 8));
      EXPECT_FALSE(confere(v.assinatura, m, v.publica)) << v.nome << ", bit " << bit;
    }
    auto maior = v.mensagem;
    maior.push_back(0);
    EXPECT_FALSE(confere(v.assinatura, maior, v.publica)) << v.nome;
  }
}

// S + L satisfies the same equation, so only the S < L rule refuses it.
TEST(Ed25519, SMaisLFalha) {
  for (const auto& v : vetoresRfc()) {
    auto a = v.assinatura;
    int vai = 0;
    for (int i = 0; i < 32; i++) {
      int soma = a[32 + i] + int(nacl::L[i]) + vai;
      a[32 + i] = uint8_t(soma);
      vai = soma >> 8;
    }
    ASSERT_EQ(vai, 0);
    EXPECT_FALSE(confere(a, v.mensagem, v.publica)) << v.nome;
  }
}

TEST(Ed25519, ChaveDeOutroVetorFalha) {
  auto vetores = vetoresRfc();
  EXPECT_FALSE(confere(vetores[0].assinatura, vetores[0].mensagem, vetores[1].publica));
}

// --- Field arithmetic -----------------------------------------------------

std::vector<uint8_t> empacotado(const nacl::gf a) {
  std::vector<uint8_t> b(32);
  nacl::pack25519(b.data(), a);
  return b;
}

std::vector<uint8_t> pequeno(uint64_t n) {
  std::vector<uint8_t> b(32);
  for (int i = 0; i < 8; i++) b[i] = uint8_t(n >> (8 * i));
  return b;
}

TEST(Corpo25519, Pack25519DaASFormaCanonica) {
  // p = 2^255 - 19 in limbs, then values at and around p and 2p.
  nacl::gf p = {0xffed, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
                0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x7fff};
  nacl::gf a;
  std::copy(p, p + 16, a);
  EXPECT_EQ(empacotado(a), pequeno(0));  // p = 0
  a[0] += 5;
  EXPECT_EQ(empacotado(a), pequeno(5));  // p + 5
  std::copy(p, p + 16, a);
  a[0] -= 1;
  std::vector<uint8_t> pMenos1 = empacotado(a);  // p - 1 stays as it is
  EXPECT_EQ(pMenos1[0], 0xec);
  EXPECT_EQ(pMenos1[31], 0x7f);
  nacl::gf todos;  // 2^256 - 1 = 2p + 37
  for (auto& l : todos) l = 0xffff;
  EXPECT_EQ(empacotado(todos), pequeno(37));
  nacl::gf negativo = {-1};  // -1 = p - 1
  EXPECT_EQ(empacotado(negativo), pMenos1);
}

TEST(Corpo25519, Car25519LevaOExcessoDoTopoVezes38) {
  nacl::gf a = {0};
  a[15] = 0x10000;  // 2^256
  nacl::car25519(a);
  EXPECT_EQ(a[0], 38);
  EXPECT_EQ(a[15], 0);
}

TEST(Corpo25519, ConstantesDaCurva) {
  using namespace nacl;
  gf t, u;
  // d * 121666 = -121665
  gf c = {0xdb42, 0x1};  // 121666
  M(t, D, c);
  gf menos = {-121665};
  EXPECT_EQ(neq25519(t, menos), 0);
  // D2 = 2 d
  for (int i = 0; i < 16; i++) t[i] = 2 * D[i];
  EXPECT_EQ(neq25519(t, D2), 0);
  // I^2 = -1
  M(t, I, I);
  gf menosUm = {-1};
  EXPECT_EQ(neq25519(t, menosUm), 0);
  // 5 Y = 4
  gf cinco = {5}, quatro = {4};
  M(t, Y, cinco);
  EXPECT_EQ(neq25519(t, quatro), 0);
  // The base point is on the curve: -x^2 + y^2 = 1 + d x^2 y^2.
  gf x2, y2;
  M(x2, X, X);
  M(y2, Y, Y);
  for (int i = 0; i < 16; i++) t[i] = y2[i] - x2[i];
  M(u, x2, y2);
  M(u, u, D);
  u[0] += 1;
  EXPECT_EQ(neq25519(t, u), 0);
  EXPECT_NE(neq25519(gf0, gf1), 0);
}

TEST(Corpo25519, ProdutoConfereComAritmeticaDeBytes) {
  // (2^255 - 20) * (2^255 - 20) = (-1)(-1) = 1 modulo p.
  nacl::gf a = {0xffec, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
                0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x7fff};
  nacl::gf o;
  nacl::M(o, a, a);
  EXPECT_EQ(empacotado(o), pequeno(1));
  // o may alias an input.
  nacl::gf b = {3};
  nacl::M(b, b, b);
  EXPECT_EQ(empacotado(b), pequeno(9));
}

// --- Against libsodium ----------------------------------------------------

bool confereSodium(const std::vector<uint8_t>& assinatura, const std::vector<uint8_t>& mensagem,
                   const std::vector<uint8_t>& publica) {
  return crypto_sign_verify_detached(assinatura.data(), mensagem.data(), mensagem.size(),
                                     publica.data()) == 0;
}

std::vector<uint8_t> aleatorios(std::mt19937& sorte, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(sorte());
  return v;
}

void trocaBit(std::vector<uint8_t>& v, std::mt19937& sorte) {
  size_t bit = sorte() % (v.size() * 8);
  v[bit / 8] ^= uint8_t(1 << (bit % 8));
}

// Random keys and statements signed by libsodium; most signatures,
// statements or keys are then spoiled in one of several ways, one in eight
// is left intact. Both verifiers must reach the same verdict every time.
// (They differ only on inputs that random spoiling practically never
// produces; see the next test.)
TEST(Ed25519, MesmoVeredictoQueOLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 sorte(20240611);
  int validas = 0, intactas = 0;
  for (int caso = 0; caso < 2000; caso++) {
    std::vector<uint8_t> semente = aleatorios(sorte, 32), publica(32), secreta(64), assinatura(64);
    crypto_sign_seed_keypair(publica.data(), secreta.data(), semente.data());
    std::string texto = "quorbit-publicar-v1\nproduto-" + std::to_string(caso) + "\n1.2." +
                        std::to_string(caso % 97) + "\nlinux\npacote\n";
    std::vector<uint8_t> mensagem(texto.begin(), texto.end());
    if (caso % 5 == 0) mensagem = aleatorios(sorte, sorte() % 300);
    crypto_sign_detached(assinatura.data(), nullptr, mensagem.data(), mensagem.size(),
                         secreta.data());

    switch (caso % 8) {
      case 0:
        trocaBit(assinatura, sorte);
        break;
      case 1:
        mensagem.empty() ? mensagem.push_back(1) : trocaBit(mensagem, sorte);
        break;
      case 2:
        trocaBit(publica, sorte);
        break;
      case 3: {  // random S: mostly >= L, sometimes below
        auto s = aleatorios(sorte, 32);
        s[31] &= sorte() % 2 ? 0x1f : 0x0f;
        std::copy(s.begin(), s.end(), assinatura.begin() + 32);
        break;
      }
      case 4: {  // random R
        auto r = aleatorios(sorte, 32);
        std::copy(r.begin(), r.end(), assinatura.begin());
        break;
      }
      case 5:
        publica = aleatorios(sorte, 32);
        break;   // about half decode to no point
      case 6: {  // S + L
        int vai = 0;
        for (int i = 0; i < 32; i++) {
          int soma = assinatura[32 + i] + int(nacl::L[i]) + vai;
          assinatura[32 + i] = uint8_t(soma);
          vai = soma >> 8;
        }
        break;
      }
      case 7:
        intactas++;
        break;
    }
    bool nosso = confere(assinatura, mensagem, publica);
    EXPECT_EQ(nosso, confereSodium(assinatura, mensagem, publica)) << "caso " << caso;
    validas += nosso;
  }
  EXPECT_EQ(validas, intactas);
}

// Where the two differ by design: libsodium refuses small-order keys and R
// values and non-canonical key encodings; the installer's check, like the
// plain cofactorless equation of RFC 8032, does not. It only ever checks
// the maker's own built-in key, so a weak key is not an attacker's input.
TEST(Ed25519, DiferencasDocumentadasDoLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::vector<uint8_t> mensagem = {'o', 'i'};

  // The neutral point as the key: [h]A vanishes, so R = [S]B passes for any
  // message. Its canonical encoding (y = 1), a non-canonical one (y = p + 1)
  // and the one with the sign bit set on x = 0.
  std::vector<uint8_t> s = {42}, r(32);
  s.resize(32);
  crypto_scalarmult_ed25519_base_noclamp(r.data(), s.data());
  std::vector<uint8_t> assinatura(r);
  assinatura.insert(assinatura.end(), s.begin(), s.end());
  std::vector<uint8_t> um(32), pMais1(32, 0xff), umComSinal(32);
  um[0] = 1;
  pMais1[0] = 0xee;
  pMais1[31] = 0x7f;
  umComSinal[0] = 1;
  umComSinal[31] = 0x80;
  for (const auto& chave : {um, pMais1, umComSinal}) {
    EXPECT_TRUE(confere(assinatura, mensagem, chave));
    EXPECT_FALSE(confereSodium(assinatura, mensagem, chave));
  }

  // R the neutral point: S = h a makes [S]B - [h]A = 0 for a known scalar a.
  std::vector<uint8_t> a(32), publica(32), h(64), hModL(32), sFinal(32);
  crypto_core_ed25519_scalar_random(a.data());
  crypto_scalarmult_ed25519_base_noclamp(publica.data(), a.data());
  std::vector<uint8_t> entrada(um);
  entrada.insert(entrada.end(), publica.begin(), publica.end());
  entrada.insert(entrada.end(), mensagem.begin(), mensagem.end());
  crypto_hash_sha512(h.data(), entrada.data(), entrada.size());
  crypto_core_ed25519_scalar_reduce(hModL.data(), h.data());
  crypto_core_ed25519_scalar_mul(sFinal.data(), hModL.data(), a.data());
  std::vector<uint8_t> comRNeutro(um);
  comRNeutro.insert(comRNeutro.end(), sFinal.begin(), sFinal.end());
  EXPECT_TRUE(confere(comRNeutro, mensagem, publica));
  EXPECT_FALSE(confereSodium(comRNeutro, mensagem, publica));
}

TEST(Ed25519, ChaveSemPontoNaCurvaFalha) {
  // y = 2 and y = 7 have no x on the curve.
  auto v = vetoresRfc()[0];
  for (uint8_t y : {2, 7}) {
    std::vector<uint8_t> chave(32);
    chave[0] = y;
    EXPECT_FALSE(confere(v.assinatura, v.mensagem, chave)) << int(y);
  }
}

}  // namespace
