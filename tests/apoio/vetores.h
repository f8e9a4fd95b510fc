#pragma once
// Test vectors written in hex, and the Ed25519 vector that the measurements
// verify over and over.
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> deHex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// RFC 8032, section 7.1, TEST 2: a public key and its signature of "r".
const char* const CHAVE_DO_TESTE_2 =
    "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
const char* const ASSINATURA_DO_TESTE_2 =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";
