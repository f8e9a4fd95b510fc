/*
 * Computes SHA-256 incrementally. atualiza gathers bytes into 64-byte blocks and hands them to
 * bloco, which folds them into estado through one of two interchangeable compression routines; fim
 * sends the padding down the same path and prints estado in hex. On x86, bloco consults the
 * process-wide switch sha256Acelerado() at each call. Call fim once, after the last atualiza,
 * because the padding becomes part of the state.
 */
#include "verificacao/sha256.h"

#include <cstdio>
#include <cstring>

// The SHA extensions exist only on x86; elsewhere the portable code runs.
#if defined(__x86_64__) || defined(__i386__)
#define COM_EXTENSOES_SHA 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t INICIAL[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1..31: a shift by 32 is undefined. The rounds use 2 to 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t bigEndian32(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to signed int, where a high bit
  // shifted by 24 would overflow.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void compressaoPortatil(uint32_t estado[8], const uint8_t* dados, size_t n, const uint32_t K[64]) {
  for (; n > 0; n--, dados += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; t++) w[t] = bigEndian32(dados + 4 * t);
    for (int t = 16; t < 64; t++) {
      uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      // The first derived word, w[16], mixes w[0], w[1], w[9] and w[14].
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];
    uint32_t e = estado[4], f = estado[5], g = estado[6], h = estado[7];
    for (int t = 0; t < 64; t++) {
      uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // Shifting from h down to a reads each variable before it is overwritten; e must take d
      // before d takes c.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    estado[0] += a;
    estado[1] += b;
    estado[2] += c;
    estado[3] += d;
    estado[4] += e;
    estado[5] += f;
    estado[6] += g;
    estado[7] += h;
  }
}

#ifdef COM_EXTENSOES_SHA
// The SHA extensions keep the state as two registers, ABEF and CDGH, and
// run two rounds per instruction; the message schedule advances four words
// at a time with sha256msg1/sha256msg2.
__attribute__((target("sha,sse4.1,ssse3"))) void compressaoComExtensoes(uint32_t estado[8],
                                                                        const uint8_t* dados,
                                                                        size_t n,
                                                                        const uint32_t K[64]) {
  // Reverses the bytes inside each 32-bit lane: lane 0 takes bytes 3, 2, 1, 0.
  const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(estado));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(estado + 4));
  // Register names list lanes from highest to lowest. A plain load puts a in the lowest lane,
  // hence dcba; these shuffles regroup the words into the order sha256rnds2 expects.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; n > 0; n--, dados += 64) {
    const __m128i abefAntes = abef, cdghAntes = cdgh;
    __m128i w[4];  // schedule words 4g..4g+3 live in w[g % 4]
    for (int g = 0; g < 4; g++)
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dados + 16 * g)),
                              bigEndian);
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
      if (g >= 4) {
        // W[g] = msg2(msg1(W[g-4], W[g-3]) + words t-7, W[g-1])
        __m128i novo = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
        // The shift by one word straddles two groups: for g = 4 it yields words 9 to 12, the t-7
        // terms of words 16 to 19.
        novo = _mm_add_epi32(novo, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
        w[g % 4] = _mm_sha256msg2_epu32(novo, w[(g + 3) % 4]);
      }
      __m128i wk =
          _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
      // Each instruction uses the low two words of wk, so 0x0E brings down the upper two for the
      // second. After two rounds the old ABEF is the new CDGH, so the variables swap roles and the
      // second call swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefAntes);
    cdgh = _mm_add_epi32(cdgh, cdghAntes);
  }

  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(estado), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(estado + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

bool temExtensoesSha() {
#ifdef COM_EXTENSOES_SHA
  unsigned a, b, c, d;
  // Both CPUID leaves must exist. SSSE3 and SSE4.1 are required too, as the accelerated routine
  // uses their byte shuffles and blends.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool sse = (c & bit_SSSE3) && (c & bit_SSE4_1);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return sse && (b & bit_SHA);
#else
  return false;
#endif
}

bool& sha256Acelerado() {
  // Detection runs once, on the first call; later writes through the reference persist. Set it to
  // true only where temExtensoesSha() holds.
  static bool usar = temExtensoesSha();
  return usar;
}

Sha256::Sha256() : comprimento(0), resto(), usados(0) {
  std::memcpy(estado, INICIAL, sizeof estado);
}

void Sha256::bloco(const uint8_t* dados, size_t n) {
  static const uint32_t K[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
#ifdef COM_EXTENSOES_SHA
  if (sha256Acelerado()) {
    compressaoComExtensoes(estado, dados, n, K);
    return;
  }
#endif
  compressaoPortatil(estado, dados, n, K);
}

// Between calls usados stays below 64. With 10 bytes held, feeding 100 completes a block with 54
// and leaves 46 in resto.
void Sha256::atualiza(const uint8_t* dados, size_t n) {
  comprimento += n;
  if (n == 0) return;
  // Finish a partly filled block first.
  if (usados > 0) {
    size_t cabe = n < 64 - usados ? n : 64 - usados;
    std::memcpy(resto + usados, dados, cabe);
    usados += cabe;
    dados += cabe;
    n -= cabe;
    // Without this return, the code below would reset usados to 0 and lose the partial block.
    if (usados < 64) return;
    bloco(resto);
    usados = 0;
  }
  // Whole blocks straight from the caller's buffer: no copy, one call.
  if (n >= 64) {
    bloco(dados, n / 64);
    dados += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) std::memcpy(resto, dados, n);
  usados = n;
}

std::string Sha256::fim() {
  // Taken before the padding goes through atualiza, which adds to comprimento.
  uint64_t bits = comprimento * 8;
  // 0x80, zeros up to byte 56 of a block (maybe the next one), then the bit length.
  uint8_t preenchimento[72] = {0x80};
  // With 3 bytes held, 53 + 8 more end the block at 64; with 60 held, 60 + 8 end the next at 128.
  // The longest case, usados = 56, needs 64 + 8, exactly the array's 72.
  size_t ate56 = usados < 56 ? 56 - usados : 120 - usados;
  for (int i = 0; i < 8; i++) preenchimento[ate56 + i] = uint8_t(bits >> (56 - 8 * i));
  atualiza(preenchimento, ate56 + 8);

  std::string hex;
  char palavra[9];
  for (uint32_t h : estado) {
    // The padded width keeps leading zeros, so eight words give 64 digits.
    std::snprintf(palavra, sizeof palavra, "%08x", h);
    hex += palavra;
  }
  return hex;
}

// Upper-case digits are refused, so a caller holding them must lower them first.
bool pareceSha256(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
