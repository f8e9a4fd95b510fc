#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

// One parsed JSON value. Only the fields of its kind mean anything.
struct J {
  enum class Tipo { nulo, booleano, numero, texto, lista, objeto };
  Tipo tipo = Tipo::nulo;
  std::string cadeia;
  double numero = 0.0;  // booleans: 1.0 or 0.0
  std::map<std::string, J> membros;
  std::vector<J> itens;

  // The member, or vazio() when this value has no such member (any
  // non-object has none), so lookups chain without checks.
  const J& operator[](const std::string& chave) const;
  // The text of a string value; "" for every other kind.
  std::string str() const;
};

// The shared null value returned for missing members.
const J& vazio();

// A lenient recursive-descent reader over one whole text. Errors are not
// thrown: erro is raised at the first one and never cleared.
struct Parser {
  std::string fonte;
  size_t pos = 0;
  bool erro = false;

  explicit Parser(std::string documento) : fonte(std::move(documento)) {}

  // One value at pos (leading white space allowed); the top value is depth 0.
  J valor(int profundidade);
  // The string whose opening quote is at pos, decoded.
  std::string texto();

 private:
  J objeto(int profundidade);
  J lista(int profundidade);
  J numeroOuLiteral();
  bool outroItem(char fecha);
  bool pularEspacos();
  bool acabou() const { return pos >= fonte.size(); }
};

// texto as a JSON string, quotes included. Control characters (C0, DEL,
// C1) become \u escapes and every byte that is not valid UTF-8 becomes
// U+FFFD, so the result is valid JSON whatever bytes a server or a path
// brought.
std::string textoJson(const std::string& texto);
