#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 (FIPS 180-4), fed in pieces of any size.
class Sha256 {
 public:
  Sha256();
  void atualiza(const uint8_t* dados, size_t n);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string fim();

 private:
  // Compresses n consecutive 64-byte blocks into estado.
  void bloco(const uint8_t* dados, size_t n = 1);

  uint32_t estado[8];
  uint64_t comprimento;  // message bytes fed so far
  uint8_t resto[64];     // the block being filled
  uint64_t usados;       // bytes of resto filled
};

// True when s is written as Sha256::fim writes a digest.
bool pareceSha256(const std::string& s);

// True when the processor has the x86 SHA extensions.
bool temExtensoesSha();

// Whether Sha256 compresses with the SHA extensions; starts as
// temExtensoesSha(). Tests switch it off to check the portable code.
bool& sha256Acelerado();
