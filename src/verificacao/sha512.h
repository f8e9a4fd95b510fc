#pragma once
#include <cstddef>
#include <cstdint>

// SHA-512 (FIPS 180-4) of `length` bytes into out.
void sha512(uint8_t out[64], const uint8_t* data, size_t length);
