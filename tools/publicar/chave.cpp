/*
 * Creates, stores and opens Ed25519 signing keys, and signs with them. criarChave draws a random
 * 32-byte seed, derives the public key and writes both files; unless semSenha is set, cifrar first
 * encrypts the seed under a key derived from a passphrase. abrirChave goes the other way: it
 * parses the fields, recovers the seed, then derives the public key again and compares. Only the
 * seed is kept, so assinar rebuilds the full secret key at each call. sodium_init must have run
 * before, as main does.
 */
#include "chave.h"

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "arquivos.h"
#include "mensagens.h"

namespace fs = std::filesystem;

namespace {

// lerCampos compares the first line with this exactly, so changing the text makes existing key
// files unreadable.
const char* const CABECALHO = "quorbit-publicar chave privada v1";
const char* const PROTECAO = "argon2id+xchacha20poly1305";

// Argon2id at libsodium's "moderate" cost: about a second and 256 MiB to
// try one passphrase.
const unsigned long long OPERACOES = crypto_pwhash_OPSLIMIT_MODERATE;
const size_t MEMORIA = crypto_pwhash_MEMLIMIT_MODERATE;

const size_t SAL = crypto_pwhash_SALTBYTES;
const size_t NONCE = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The encrypted seed: 32 bytes plus the 16-byte Poly1305 tag, 48 in all.
const size_t CIFRADA = 32 + crypto_aead_xchacha20poly1305_ietf_ABYTES;

using Campos = std::map<std::string, std::string>;

// The passphrase stretched into a 32-byte encryption key.
bool derivar(const Segredo& senha, const uint8_t* sal, unsigned long long operacoes, size_t memoria,
             Segredo& chave) {
  if (crypto_pwhash(chave.dados(), 32, reinterpret_cast<const char*>(senha.dados()), senha.tamanho,
                    sal, operacoes, memoria, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return erro("sem memória para derivar a chave da senha.");
  return true;
}

// True only when the whole text decodes to exactly esperado bytes: a 32-byte key needs 44
// characters with padding, and shorter, longer or malformed text fails.
bool deBase64(const std::string& texto, uint8_t* saida, size_t esperado) {
  size_t n = 0;
  return sodium_base642bin(saida, esperado, texto.data(), texto.size(), nullptr, &n, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         n == esperado;
}

// The file's text: "nome: valor" lines under the header.
std::string textoDoArquivo(const Campos& campos) {
  std::string t = std::string(CABECALHO) + "\n";
  // The list fixes the order of the lines; fields absent from the map are left out, as ops,
  // memoria, sal and nonce are in a key without passphrase.
  for (const char* nome : {"publica", "protecao", "ops", "memoria", "sal", "nonce", "semente"}) {
    auto c = campos.find(nome);
    if (c != campos.end()) t += std::string(nome) + ": " + c->second + "\n";
  }
  return t;
}

// Splits each line at its first ": "; a line without one, even a blank one, rejects the file. A
// repeated name keeps its last value. Which fields are needed is left to the callers.
bool lerCampos(const std::string& texto, Campos& campos) {
  std::istringstream linhas(texto);
  std::string linha;
  if (!std::getline(linhas, linha) || linha != CABECALHO) return false;
  while (std::getline(linhas, linha)) {
    size_t dois = linha.find(": ");
    if (dois == std::string::npos) return false;
    campos[linha.substr(0, dois)] = linha.substr(dois + 2);
  }
  return true;
}

void apagar(std::string& s) {
  if (!s.empty()) sodium_memzero(&s[0], s.size());
}

void apagar(Campos& campos) {
  for (auto& c : campos) apagar(c.second);
}

// Draws a fresh salt and nonce each time. The cost numbers are stored too, because decifrar reads
// them from the file: existing keys still open after a change of the constants, within the bounds
// checked there.
bool cifrar(const Segredo& semente, const uint8_t publica[32], const OrigemDaSenha& origem,
            Campos& campos) {
  Segredo senha(MAXIMO_DA_SENHA);
  if (!lerSenha(origem, true, senha)) return false;
  uint8_t sal[SAL], nonce[NONCE], cifrada[CIFRADA];
  randombytes_buf(sal, sizeof sal);
  randombytes_buf(nonce, sizeof nonce);
  Segredo chave(32);
  if (!derivar(senha, sal, OPERACOES, MEMORIA, chave)) return false;
  // The public key rides along as associated data: changing it breaks the seal.
  crypto_aead_xchacha20poly1305_ietf_encrypt(cifrada, nullptr, semente.dados(), 32, publica, 32,
                                             nullptr, nonce, chave.dados());
  campos["protecao"] = PROTECAO;
  campos["ops"] = std::to_string(OPERACOES);
  campos["memoria"] = std::to_string(MEMORIA);
  campos["sal"] = base64(sal, sizeof sal);
  campos["nonce"] = base64(nonce, sizeof nonce);
  campos["semente"] = base64(cifrada, sizeof cifrada);
  return true;
}

bool decifrar(const Campos& campos, const uint8_t publica[32], const OrigemDaSenha& origem,
              const std::string& arquivo, Segredo& semente) {
  uint8_t sal[SAL], nonce[NONCE], cifrada[CIFRADA];
  unsigned long long operacoes = 0;
  size_t memoria = 0;
  // Covers a missing field, for which at() throws, as well as text that is no number or too large
  // a one.
  try {
    operacoes = std::stoull(campos.at("ops"));
    memoria = std::stoull(campos.at("memoria"));
  } catch (const std::exception&) {
    return erro("arquivo de chave inválido: " + arquivo);
  }
  // Bounds keep a damaged file from asking for absurd work or memory.
  if (operacoes < crypto_pwhash_OPSLIMIT_MIN || operacoes > crypto_pwhash_OPSLIMIT_SENSITIVE ||
      memoria < crypto_pwhash_MEMLIMIT_MIN || memoria > crypto_pwhash_MEMLIMIT_SENSITIVE ||
      !deBase64(campos.count("sal") ? campos.at("sal") : "", sal, sizeof sal) ||
      !deBase64(campos.count("nonce") ? campos.at("nonce") : "", nonce, sizeof nonce) ||
      !deBase64(campos.count("semente") ? campos.at("semente") : "", cifrada, sizeof cifrada))
    return erro("arquivo de chave inválido: " + arquivo);

  Segredo senha(MAXIMO_DA_SENHA);
  if (!lerSenha(origem, false, senha)) return false;
  Segredo chave(32);
  if (!derivar(senha, sal, operacoes, memoria, chave)) return false;
  // The tag covers the encrypted seed and the public key, so a wrong passphrase and an altered
  // file fail alike here, and the message names both.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(semente.dados(), nullptr, nullptr, cifrada,
                                                 sizeof cifrada, publica, 32, nonce,
                                                 chave.dados()) != 0)
    return erro("senha errada (ou arquivo de chave danificado): " + arquivo);
  return true;
}

// campos is not const because [] adds an empty value for a missing field; an empty protecao
// matches neither case and ends in the error. An unencrypted seed of the wrong length ends there
// too.
bool lerSemente(Campos& campos, const uint8_t publica[32], const OrigemDaSenha& origem,
                const std::string& arquivo, Segredo& semente) {
  if (campos["protecao"] == "nenhuma" && deBase64(campos["semente"], semente.dados(), 32))
    return true;
  if (campos["protecao"] == PROTECAO) return decifrar(campos, publica, origem, arquivo, semente);
  return erro("arquivo de chave inválido: " + arquivo);
}

}  // namespace

std::string base64(const uint8_t* dados, size_t n) {
  // The length includes the terminating NUL: 32 bytes ask for 45 characters, and the resize below
  // leaves 44.
  std::string saida(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(&saida[0], saida.size(), dados, n, sodium_base64_VARIANT_ORIGINAL);
  saida.resize(std::strlen(saida.c_str()));
  return saida;
}

void assinar(const Segredo& semente, const std::string& mensagem, uint8_t assinatura[64]) {
  uint8_t publica[32];
  Segredo secreta(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(publica, secreta.dados(), semente.dados());
  crypto_sign_detached(assinatura, nullptr, reinterpret_cast<const uint8_t*>(mensagem.data()),
                       mensagem.size(), secreta.dados());
}

bool criarChave(const std::string& pasta, bool semSenha, const OrigemDaSenha& origem) {
  std::string privado = (fs::path(pasta) / ARQUIVO_PRIVADO).string();
  std::string publico = (fs::path(pasta) / ARQUIVO_PUBLICO).string();
  std::error_code e;
  // symlink_status looks at the link itself, so even a dangling link counts as an existing key.
  if (fs::exists(fs::symlink_status(privado, e)) || fs::exists(fs::symlink_status(publico, e)))
    return erro("já existe uma chave em " + pasta +
                "; não substituo chaves (uma chave nova exige "
                "um instalador novo).");
  fs::create_directories(pasta, e);
  if (!fs::is_directory(pasta, e)) return erro("não consegui criar a pasta " + pasta + ".");

  Segredo semente(32), secreta(crypto_sign_SECRETKEYBYTES);
  uint8_t publica[32];
  randombytes_buf(semente.dados(), 32);
  crypto_sign_seed_keypair(publica, secreta.dados(), semente.dados());

  Campos campos;
  campos["publica"] = base64(publica, 32);
  if (semSenha) {
    campos["protecao"] = "nenhuma";
    campos["semente"] = base64(semente.dados(), 32);
  } else if (!cifrar(semente, publica, origem, campos)) {
    return false;
  }
  std::string texto = textoDoArquivo(campos);
  bool ok = gravarNovo(privado, texto, 0600);
  // Without a passphrase this text holds the seed in clear, so it is wiped whether or not the
  // write worked.
  apagar(texto);
  apagar(campos);
  if (!ok) return false;
  std::string chavePublica = base64(publica, 32);
  if (!gravarNovo(publico, chavePublica + "\n", 0644)) {
    // A private key left alone would make the next attempt stop at the existence check above.
    fs::remove(privado, e);
    return false;
  }
  std::cerr << "Chave privada: " << privado << (semSenha ? " (SEM SENHA: só para testes)" : "")
            << "\nChave pública: " << publico
            << "\nCompile o instalador com -DINSTALADOR_CHAVE_PUBLICA=" << chavePublica << "\n";
  // Alone on standard output, apart from the messages on standard error, so a script can capture
  // it.
  std::cout << chavePublica << "\n";
  return true;
}

bool abrirChave(const std::string& chave, const OrigemDaSenha& origem, Segredo& semente,
                uint8_t publica[32]) {
  const std::string esperado = std::string(" (--chave recebe a pasta criada por \"publicar chave\" "
                                           "ou o arquivo ") + ARQUIVO_PRIVADO + " dela)";
  std::error_code e;
  std::string arquivo = chave;
  if (fs::is_directory(chave, e)) arquivo = (fs::path(chave) / ARQUIVO_PRIVADO).string();
  if (!fs::exists(arquivo, e))
    return erro("não achei a chave privada: " + arquivo + " não existe" + esperado + ".");
  std::string texto;
  if (!lerPequeno(arquivo, 4096, texto)) return false;
  Campos campos;
  // publica is decoded first because decifrar needs it as associated data.
  bool legivel = lerCampos(texto, campos) && deBase64(campos["publica"], publica, 32);
  apagar(texto);
  bool ok = legivel ? lerSemente(campos, publica, origem, arquivo, semente)
                    : erro("arquivo de chave inválido: " + arquivo + esperado + ".");
  apagar(campos);
  if (!ok) return false;

  // The seed must give back the public key the file names.
  uint8_t derivada[32];
  Segredo secreta(crypto_sign_SECRETKEYBYTES);
  // For an unencrypted key this is the only check tying the seed to publica; in an encrypted one
  // the tag already covered publica.
  crypto_sign_seed_keypair(derivada, secreta.dados(), semente.dados());
  if (sodium_memcmp(derivada, publica, 32) != 0)
    return erro("arquivo de chave danificado: " + arquivo);
  return true;
}
