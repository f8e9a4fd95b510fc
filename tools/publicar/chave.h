#pragma once
#include <cstdint>
#include <string>

#include "segredo.h"

// Names of the two files of a key pair inside its folder.
constexpr const char* ARQUIVO_PRIVADO = "chave-privada";
constexpr const char* ARQUIVO_PUBLICO = "chave-publica.txt";

// A new Ed25519 key pair in pasta: the private file (mode 0600, encrypted
// under a passphrase unless semSenha) and the public one. Never replaces an
// existing key. Prints the public key's base64 on standard output.
bool criarChave(const std::string& pasta, bool semSenha, const OrigemDaSenha& origem);

// Reads the private key file, asking for the passphrase when it is
// encrypted. semente receives the 32-byte secret seed.
bool abrirChave(const std::string& arquivo, const OrigemDaSenha& origem, Segredo& semente,
                uint8_t publica[32]);

// Ed25519 signature of mensagem with the seed's key.
void assinar(const Segredo& semente, const std::string& mensagem, uint8_t assinatura[64]);

// Standard base64 with padding, as the installer reads it.
std::string base64(const uint8_t* dados, size_t n);
