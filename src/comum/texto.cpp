/*
 * Bounded reading of files and descriptors, plus the small text conversions that work on raw
 * bytes. lerArquivo opens and closes the descriptor and leaves the loop to lerDescritor, which
 * works on any open descriptor and never closes it. The conversions share no state and ignore the
 * locale. Only semControles looks at UTF-8 sequences, taking the length and second-byte range from
 * sequencia.
 */
#include "comum/texto.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::string lerArquivo(const std::filesystem::path& arquivo, size_t limite) {
  // Non-blocking: a FIFO or a terminal in the file's place reads as empty
  // instead of holding the run.
  int fd = open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string conteudo = lerDescritor(fd, limite);
  close(fd);
  return conteudo;
}

std::string lerDescritor(int fd, size_t limite) {
  std::string conteudo;
  char pedaco[65536];
  while (conteudo.size() < limite) {
    // Asking for no more than what is left keeps the result within limite even on the last read.
    ssize_t lidos = read(fd, pedaco, std::min(sizeof pedaco, limite - conteudo.size()));
    if (lidos < 0 && errno == EINTR) continue;
    // An error drops what was already read, so the caller gets "" and not a truncated text. A
    // non-blocking descriptor with no data yet (EAGAIN) ends here too.
    if (lidos < 0) conteudo.clear();
    if (lidos <= 0) break;
    conteudo.append(pedaco, static_cast<size_t>(lidos));
  }
  return conteudo;
}

// Unlike isspace, this takes a plain char: bytes above 0x7F, negative where char is signed, are
// valid input and never match.
static bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string aparado(std::string s) {
  while (!s.empty() && espaco(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && espaco(s[i])) i++;
  return s.substr(i);
}

static bool espacoOuAspa(char c) { return c == ' ' || c == '"' || c == '\''; }

std::string semAspas(std::string s) {
  size_t i = 0;
  while (i < s.size() && espacoOuAspa(s[i])) i++;
  s.erase(0, i);
  while (!s.empty() && espacoOuAspa(s.back())) s.pop_back();
  return s;
}

static int valorBase64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::vector<uint8_t> base64Decodifica(const std::string& texto) {
  std::vector<uint8_t> saida;
  uint32_t bits = 0;
  int pendentes = 0;
  for (char c : texto) {
    if (c == '=') break;
    int v = valorBase64(c);
    if (v < 0) return {};
    // "TWE=": T (19) and W (22) make 1238 in 12 bits; 1238 >> 4 gives 77 ('M') and leaves 6. E (4)
    // makes 388 in 10 bits; 388 >> 2 gives 97 ('a').
    bits = (bits << 6) | static_cast<uint32_t>(v);
    pendentes += 6;
    if (pendentes >= 8) {
      pendentes -= 8;
      saida.push_back(static_cast<uint8_t>(bits >> pendentes));
      // Only the bits not yet written stay, at most six, so the next shift cannot overflow.
      bits &= (1u << pendentes) - 1;
    }
  }
  return saida;
}

std::string u8(const std::filesystem::path& caminho) { return caminho.native(); }

bool numeroDecimal(const std::string& s, uint64_t& valor) {
  // The length limit also keeps the sum below from overflowing. valor counts only when the result
  // is true: "12x" leaves 12 in it.
  if (s.empty() || s.size() > 15) return false;
  valor = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    valor = valor * 10 + (c - '0');
  }
  return true;
}

std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string aspas(const std::string& s) {
  // The quotes are added even around an empty string, so it still reaches the shell as an
  // argument.
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

namespace {

// Length of the UTF-8 sequence that b starts (0 when b cannot start one)
// and the range its second byte must fall in (overlongs and surrogates
// excluded, RFC 3629).
int sequencia(unsigned char b, unsigned char& minimo, unsigned char& maximo) {
  minimo = 0x80;
  maximo = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) minimo = 0xA0;
    if (b == 0xED) maximo = 0x9F;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) minimo = 0x90;
    if (b == 0xF4) maximo = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

std::string semControles(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == '\t')
        r += ' ';
      else if (b == '\n' || (b >= 0x20 && b != 0x7F))
        r += static_cast<char>(b);
      i++;
      continue;
    }
    unsigned char minimo, maximo;
    int n = sequencia(b, minimo, maximo);
    // Counts the lead byte and the valid bytes after it. E2 82 41 stops at 2 of 3: one U+FFFD
    // replaces E2 82, and 41 is read again as "A".
    int certos = 1;
    while (n > 0 && certos < n && i + certos < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i + certos]);
      if (c < (certos == 1 ? minimo : 0x80) || c > (certos == 1 ? maximo : 0xBF)) break;
      certos++;
    }
    if (n == 0 || certos < n) {
      r += "\xEF\xBF\xBD";  // U+FFFD for the broken part, then go on after it
    } else if (!(b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)) {
      r.append(s, i, n);  // C1 controls (U+0080 to U+009F) are dropped
    }
    // certos is at least 1, so the loop advances even on a byte that starts nothing.
    i += certos;
  }
  return r;
}
