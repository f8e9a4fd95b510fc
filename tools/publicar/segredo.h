#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Bytes that must not outlive their use: kept in memory that libsodium
// guards and locks, and wiped when released.
class Segredo {
 public:
  explicit Segredo(size_t capacidade);
  ~Segredo();
  Segredo(const Segredo&) = delete;
  Segredo& operator=(const Segredo&) = delete;

  uint8_t* dados() { return dados_; }
  const uint8_t* dados() const { return dados_; }
  size_t capacidade() const { return capacidade_; }
  // How many bytes are in use (a passphrase is shorter than its buffer).
  size_t tamanho = 0;

 private:
  uint8_t* dados_;
  size_t capacidade_;
};

// Where the passphrase comes from.
struct OrigemDaSenha {
  std::string arquivo;   // --senha-arquivo: its first line
  std::string variavel;  // --senha-ambiente: that environment variable
};

// Maximum passphrase length in bytes.
constexpr size_t MAXIMO_DA_SENHA = 1024;

// Shortest passphrase accepted for a new key, in characters.
constexpr size_t MINIMO_DA_SENHA_NOVA = 12;

// Reads the passphrase from the file, the variable, or else the terminal
// without echo (twice when `nova`, both must match). Empty is refused, and
// so is a new one shorter than MINIMO_DA_SENHA_NOVA.
// On failure prints the reason and returns false.
bool lerSenha(const OrigemDaSenha& origem, bool nova, Segredo& senha);
