#pragma once
#include <cstdint>
#include <string>

// Ed25519 verification (RFC 8032, pure Ed25519) over GF(2^255 - 19).
namespace nacl {

// A field element: 16 signed limbs, limb i weighing 2^(16 i). Normalised
// limbs hold 16 bits; between carries they may grow.
typedef int64_t gf[16];

extern const gf gf0;         // 0
extern const gf gf1;         // 1
extern const gf D;           // the curve's d = -121665/121666
extern const gf D2;          // 2 d
extern const gf X;           // base point x
extern const gf Y;           // base point y = 4/5
extern const gf I;           // a square root of -1
extern const int64_t L[32];  // group order, little-endian bytes

void car25519(gf o);
void M(gf o, const gf a, const gf b);
void pack25519(uint8_t out[32], const gf a);
int neq25519(const gf a, const gf b);

// Points in extended coordinates X, Y, Z, T (x = X/Z, y = Y/Z, xy = T/Z).
void add(gf p[4], const gf q[4]);
// p := [s]q for a 32-byte little-endian scalar; q is clobbered.
void scalarmult(gf p[4], gf q[4], const uint8_t s[32]);

}  // namespace nacl

// True when `assinatura` (R then S) is the key's signature of `mensagem`.
bool confereAssinatura(const uint8_t assinatura[64], const std::string& mensagem,
                       const uint8_t chavePublica[32]);
