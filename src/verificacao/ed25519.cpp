#include "verificacao/ed25519.h"

#include <vector>

#include "verificacao/sha512.h"

namespace nacl {

const gf gf0 = {0};
const gf gf1 = {1};
const gf D = {0x78a3, 0x1359, 0x4dca, 0x75eb, 0xd8ab, 0x4141, 0x0a4d, 0x0070,
              0xe898, 0x7779, 0x4079, 0x8cc7, 0xfe73, 0x2b6f, 0x6cee, 0x5203};
const gf D2 = {0xf159, 0x26b2, 0x9b94, 0xebd6, 0xb156, 0x8283, 0x149a, 0x00e0,
               0xd130, 0xeef3, 0x80f2, 0x198e, 0xfce7, 0x56df, 0xd9dc, 0x2406};
const gf X = {0xd51a, 0x8f25, 0x2d60, 0xc956, 0xa7b2, 0x9525, 0xc760, 0x692c,
              0xdc5c, 0xfdd6, 0xe231, 0xc0a4, 0x53fe, 0xcd6e, 0x36d3, 0x2169};
const gf Y = {0x6658, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666,
              0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666};
const gf I = {0xa0b0, 0x4a0e, 0x1b27, 0xc4ee, 0xe478, 0xad2f, 0x1806, 0x2f43,
              0xd7a7, 0x3dfb, 0x0099, 0x2b4d, 0xdf0b, 0x4fc1, 0x2480, 0x2b83};
// 2^252 + 27742317777372353535851937790883648493
const int64_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

namespace {

void copia(gf o, const gf a) {
  for (int i = 0; i < 16; i++) o[i] = a[i];
}

// Sums and differences are left uncarried: the next product absorbs them.
void A(gf o, const gf a, const gf b) {
  for (int i = 0; i < 16; i++) o[i] = a[i] + b[i];
}

void Z(gf o, const gf a, const gf b) {
  for (int i = 0; i < 16; i++) o[i] = a[i] - b[i];
}

void S(gf o, const gf a) { M(o, a, a); }

// Swaps p and q when b is 1, leaves them when b is 0, by the same steps.
void sel25519(gf p, gf q, int64_t b) {
  int64_t mascara = -b;
  for (int i = 0; i < 16; i++) {
    int64_t t = mascara & (p[i] ^ q[i]);
    p[i] ^= t;
    q[i] ^= t;
  }
}

// 0 when the 32 bytes are equal, -1 otherwise; every byte is looked at.
int verifica32(const uint8_t* x, const uint8_t* y) {
  unsigned diferenca = 0;
  for (int i = 0; i < 32; i++) diferenca |= x[i] ^ y[i];
  return int((diferenca - 1) >> 8 & 1) - 1;
}

int par25519(const gf a) {
  uint8_t d[32];
  pack25519(d, a);
  return d[0] & 1;
}

// Little-endian bytes to limbs; bit 255 is dropped and y >= p is let through.
void unpack25519(gf o, const uint8_t n[32]) {
  for (int i = 0; i < 16; i++) o[i] = n[2 * i] + (int64_t(n[2 * i + 1]) << 8);
  o[15] &= 0x7fff;
}

// 1/z = z^(p-2) by Fermat; the exponent's bits are all 1 except bits 2 and 4.
void inv25519(gf o, const gf z) {
  gf c;
  copia(c, z);
  for (int a = 253; a >= 0; a--) {
    S(c, c);
    if (a != 2 && a != 4) M(c, c, z);
  }
  copia(o, c);
}

// w^((p-5)/8) = w^(2^252 - 3): all exponent bits 1 except bit 1.
void pow2523(gf o, const gf w) {
  gf c;
  copia(c, w);
  for (int a = 250; a >= 0; a--) {
    S(c, c);
    if (a != 1) M(c, c, w);
  }
  copia(o, c);
}

void cswap(gf p[4], gf q[4], int64_t b) {
  for (int i = 0; i < 4; i++) sel25519(p[i], q[i], b);
}

}  // namespace

void car25519(gf o) {
  for (int i = 0; i < 16; i++) {
    int64_t c = o[i] >> 16;  // arithmetic shift: floor, also for negative limbs
    o[i] -= c * 65536;
    if (i < 15)
      o[i + 1] += c;
    else
      o[0] += 38 * c;  // 2^256 = 2 * 2^255 = 2 * 19 (mod p)
  }
}

void M(gf o, const gf a, const gf b) {
  int64_t t[31] = {0};
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) t[i + j] += a[i] * b[j];
  // Limb 16 + k weighs 2^256 * 2^(16k), that is 38 * 2^(16k).
  for (int i = 0; i < 15; i++) t[i] += 38 * t[i + 16];
  for (int i = 0; i < 16; i++) o[i] = t[i];
  car25519(o);
  car25519(o);
}

void pack25519(uint8_t out[32], const gf a) {
  gf t, m;
  copia(t, a);
  car25519(t);
  car25519(t);
  car25519(t);
  // Now 0 <= t < 2^256, hence t < 3p: subtracting p twice, when it does
  // not go negative, leaves the canonical value.
  for (int passo = 0; passo < 2; passo++) {
    m[0] = t[0] - 0xffed;
    for (int i = 1; i < 15; i++) {
      m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
      m[i - 1] &= 0xffff;
    }
    m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
    int64_t negativo = (m[15] >> 16) & 1;
    m[14] &= 0xffff;
    sel25519(t, m, 1 - negativo);
  }
  for (int i = 0; i < 16; i++) {
    out[2 * i] = uint8_t(t[i] & 0xff);
    out[2 * i + 1] = uint8_t(t[i] >> 8);
  }
}

int neq25519(const gf a, const gf b) {
  uint8_t c[32], d[32];
  pack25519(c, a);
  pack25519(d, b);
  return verifica32(c, d);
}

// Unified addition in extended coordinates (RFC 8032, 5.1.4). Every input is
// read before p is written, so q may be p itself (doubling).
void add(gf p[4], const gf q[4]) {
  gf a, b, c, d, t, e, f, g, h;
  Z(a, p[1], p[0]);
  Z(t, q[1], q[0]);
  M(a, a, t);  // (Y1 - X1)(Y2 - X2)
  A(b, p[0], p[1]);
  A(t, q[0], q[1]);
  M(b, b, t);  // (Y1 + X1)(Y2 + X2)
  M(c, p[3], q[3]);
  M(c, c, D2);  // 2d T1 T2
  M(d, p[2], q[2]);
  A(d, d, d);  // 2 Z1 Z2
  Z(e, b, a);
  Z(f, d, c);
  A(g, d, c);
  A(h, b, a);
  M(p[0], e, f);
  M(p[1], h, g);
  M(p[2], g, f);
  M(p[3], e, h);
}

// Double-and-add from the top bit, always doing both operations: the
// swaps decide, without a branch, which point receives which.
void scalarmult(gf p[4], gf q[4], const uint8_t s[32]) {
  copia(p[0], gf0);
  copia(p[1], gf1);
  copia(p[2], gf1);
  copia(p[3], gf0);
  for (int i = 255; i >= 0; i--) {
    int64_t bit = (s[i / 8] >> (i & 7)) & 1;
    cswap(p, q, bit);
    add(q, p);
    add(p, p);
    cswap(p, q, bit);
  }
}

}  // namespace nacl

namespace {

using namespace nacl;

// s < L, comparing from the most significant byte down.
bool menorQueL(const uint8_t s[32]) {
  for (int i = 31; i >= 0; i--) {
    if (s[i] < L[i]) return true;
    if (s[i] > L[i]) return false;
  }
  return false;
}

// h mod L by binary long division: plainly right, and fast enough for one
// check per update.
void reduzModL(uint8_t r[32], const uint8_t h[64]) {
  uint8_t resto[32] = {0};  // always < L < 2^253, so 2 resto + 1 still fits
  for (int bit = 511; bit >= 0; bit--) {
    int vai = (h[bit / 8] >> (bit % 8)) & 1;
    for (int i = 0; i < 32; i++) {
      int dobro = resto[i] * 2 + vai;
      resto[i] = uint8_t(dobro);
      vai = dobro >> 8;
    }
    if (!menorQueL(resto)) {
      int emprestimo = 0;
      for (int i = 0; i < 32; i++) {
        int diferenca = resto[i] - int(L[i]) - emprestimo;
        emprestimo = diferenca < 0;
        resto[i] = uint8_t(diferenca + 256 * emprestimo);
      }
    }
  }
  for (int i = 0; i < 32; i++) r[i] = resto[i];
}

// The key decoded into -A (RFC 8032, 5.1.3, negated for the check).
bool decodificaNegado(gf r[4], const uint8_t chave[32]) {
  gf& x = r[0];
  gf& y = r[1];
  copia(r[2], gf1);
  unpack25519(y, chave);

  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1.
  gf u, v, v3, v7, w, conferir;
  S(u, y);
  M(v, D, u);
  Z(u, u, gf1);
  A(v, v, gf1);
  S(v3, v);
  M(v3, v3, v);  // v^3
  S(v7, v3);
  M(v7, v7, v);  // v^7
  M(w, u, v7);
  pow2523(w, w);  // (u v^7)^((p-5)/8)
  M(x, w, u);
  M(x, x, v3);  // the candidate: u v^3 (u v^7)^((p-5)/8)

  S(conferir, x);
  M(conferir, conferir, v);
  if (neq25519(conferir, u)) M(x, x, I);  // the other square root
  S(conferir, x);
  M(conferir, conferir, v);
  if (neq25519(conferir, u)) return false;  // y is on no point of the curve

  if (par25519(x) == (chave[31] >> 7)) Z(x, gf0, x);
  M(r[3], x, y);
  return true;
}

// The canonical encoding of a point: y, with x's parity in bit 255.
void codifica(uint8_t out[32], gf p[4]) {
  gf zi, x, y;
  inv25519(zi, p[2]);
  M(x, p[0], zi);
  M(y, p[1], zi);
  pack25519(out, y);
  out[31] ^= uint8_t(par25519(x) << 7);
}

}  // namespace

bool confereAssinatura(const uint8_t assinatura[64], const std::string& mensagem,
                       const uint8_t chavePublica[32]) {
  const uint8_t* R = assinatura;
  const uint8_t* S = assinatura + 32;
  if (!menorQueL(S)) return false;

  gf menosA[4];
  if (!decodificaNegado(menosA, chavePublica)) return false;

  // h = SHA-512(R || key || statement) mod L
  std::vector<uint8_t> entrada(R, R + 32);
  entrada.insert(entrada.end(), chavePublica, chavePublica + 32);
  entrada.insert(entrada.end(), mensagem.begin(), mensagem.end());
  uint8_t h[64], hModL[32];
  sha512(h, entrada.data(), entrada.size());
  reduzModL(hModL, h);

  // [S]B - [h]A must encode to R.
  gf p[4], q[4];
  scalarmult(p, menosA, hModL);
  copia(q[0], X);
  copia(q[1], Y);
  copia(q[2], gf1);
  M(q[3], X, Y);
  gf sB[4];
  scalarmult(sB, q, S);
  add(p, sB);

  uint8_t calculado[32];
  codifica(calculado, p);
  return verifica32(calculado, R) == 0;
}
