#include "canal/json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The deepest value accepted; the top value is depth 0.
static const int PROFUNDIDADE_MAXIMA = 20;

const J& vazio() {
  static const J nulo;
  return nulo;
}

const J& J::operator[](const std::string& chave) const {
  auto achado = membros.find(chave);
  return achado == membros.end() ? vazio() : achado->second;
}

std::string J::str() const { return tipo == J::Tipo::texto ? cadeia : std::string(); }

static bool espaco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips white space; false (with erro raised) when the text runs out or a
// control byte that is not white space stands next.
bool Parser::pularEspacos() {
  while (!acabou() && espaco(fonte[pos])) pos++;
  if (acabou() || static_cast<unsigned char>(fonte[pos]) < '!') {
    if (acabou()) erro = true;
    return !acabou();
  }
  return true;
}

J Parser::valor(int profundidade) {
  J r;
  if (acabou()) {
    erro = true;
    return r;
  }
  while (!acabou() && espaco(fonte[pos])) pos++;
  if (acabou() || profundidade > PROFUNDIDADE_MAXIMA) {
    erro = true;
    return r;
  }
  char c = fonte[pos];
  if (c == '{') return objeto(profundidade);
  if (c == '[') return lista(profundidade);
  if (c == '"') {
    r.tipo = J::Tipo::texto;
    r.cadeia = texto();
    return r;
  }
  return numeroOuLiteral();
}

J Parser::numeroOuLiteral() {
  J r;
  if (fonte.compare(pos, 4, "true") == 0) {
    r.tipo = J::Tipo::booleano;
    r.numero = 1.0;
    pos += 4;
  } else if (fonte.compare(pos, 5, "false") == 0) {
    r.tipo = J::Tipo::booleano;
    pos += 5;
  } else if (fonte.compare(pos, 4, "null") == 0) {
    pos += 4;
  } else {
    size_t fim = fonte.find_first_not_of("0123456789+-.eE", pos);
    if (fim == std::string::npos) fim = fonte.size();
    if (fim == pos) {
      erro = true;  // a stray bracket, comma or control byte
      return r;
    }
    // strtod takes whatever prefix it can ("1-2" is 1, "-" is 0).
    std::string trecho = fonte.substr(pos, fim - pos);
    r.tipo = J::Tipo::numero;
    r.numero = std::strtod(trecho.c_str(), nullptr);
    pos = fim;
  }
  return r;
}

J Parser::objeto(int profundidade) {
  J r;
  r.tipo = J::Tipo::objeto;
  pos++;
  if (acabou() || !pularEspacos()) {
    erro = true;
    return r;
  }
  if (fonte[pos] == '}') {
    pos++;
    return r;
  }
  while (!erro) {
    if (!pularEspacos() || fonte[pos] != '"') {
      erro = true;
      return r;
    }
    std::string chave = texto();
    if (!pularEspacos() || fonte[pos] != ':') {
      erro = true;
      return r;
    }
    pos++;
    r.membros[chave] = valor(profundidade + 1);  // the last of repeated keys wins
    if (!outroItem('}')) return r;
  }
  return r;
}

J Parser::lista(int profundidade) {
  J r;
  r.tipo = J::Tipo::lista;
  pos++;
  if (!acabou() && pularEspacos() && fonte[pos] == ']') {
    pos++;
    return r;
  }
  while (!erro) {
    r.itens.push_back(valor(profundidade + 1));
    if (!outroItem(']')) return r;
  }
  return r;
}

// After a member or an item: true past a comma, when another must follow;
// false past the closing bracket fecha, or with erro raised.
bool Parser::outroItem(char fecha) {
  if (!pularEspacos()) {
    erro = true;
    return false;
  }
  if (fonte[pos] == fecha) {
    pos++;
    return false;
  }
  if (fonte[pos] != ',') {
    erro = true;
    return false;
  }
  pos++;
  return true;
}

// A UTF-16 code unit as UTF-8; surrogates are not paired, each becomes
// its own three bytes.
static void anexarUtf8(std::string& s, unsigned long v) {
  if (v < 0x80) {
    s += static_cast<char>(v);
  } else if (v <= 0x7FF) {
    s += static_cast<char>(0xC0 | (v >> 6));
    s += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (v >> 12));
    s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (v & 0x3F));
  }
}

std::string Parser::texto() {
  std::string s;
  pos++;
  while (true) {
    if (acabou()) {
      erro = true;  // unterminated
      pos++;
      return s;
    }
    char c = fonte[pos];
    if (c == '"') {
      pos++;
      return s;
    }
    if (c != '\\' || pos + 1 >= fonte.size()) {
      s += c;  // raw bytes, control bytes and a final backslash stay as they are
      pos++;
      continue;
    }
    char e = fonte[pos + 1];
    if (e == 'u' && pos + 5 < fonte.size()) {
      // Four bytes read as strtoul reads them; all four are consumed.
      char hex[5] = {};
      std::memcpy(hex, fonte.data() + pos + 2, 4);
      anexarUtf8(s, std::strtoul(hex, nullptr, 16) & 0xFFFF);
      pos += 6;
      continue;
    }
    if (e == 'n')
      s += '\n';
    else if (e == 't')
      s += '\t';
    else if (e == 'r')
      s += '\r';
    else
      s += e;  // \" \\ \/ and every other letter (even b and f) stand for themselves
    pos += 2;
  }
}

// Length of the valid UTF-8 sequence at i (overlong forms, surrogates and
// code points above U+10FFFF refused), or 0.
static size_t sequenciaUtf8(const std::string& s, size_t i, uint32_t& ponto) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                                  : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  ponto = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; k++) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    ponto = (ponto << 6) | (d & 0x3F);
  }
  static const uint32_t MENOR[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ponto < MENOR[n] || ponto > 0x10FFFF || (ponto >= 0xD800 && ponto <= 0xDFFF)) return 0;
  return n;
}

static const char* escapeCurto(uint32_t ponto) {
  switch (ponto) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

std::string textoJson(const std::string& texto) {
  std::string r = "\"";
  for (size_t i = 0; i < texto.size();) {
    uint32_t ponto = 0;
    size_t n = sequenciaUtf8(texto, i, ponto);
    if (n == 0) {
      r += "\xEF\xBF\xBD";
      i++;
      continue;
    }
    if (const char* curto = escapeCurto(ponto)) {
      r += curto;
    } else if (ponto < 0x20 || (ponto >= 0x7F && ponto <= 0x9F)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ponto));
      r += escape;
    } else {
      r.append(texto, i, n);
    }
    i += n;
  }
  return r + "\"";
}
