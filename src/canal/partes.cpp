/*
 * Checks a stream of HTTP answers against the byte ranges asked for and passes on just the bytes
 * of the matching parts. receber splits the stream, which may be cut anywhere: counted bytes while
 * inside a part, lines otherwise. Whole lines go to linhaCompleta, which moves estado from headers
 * to part and back, while fimDosCabecalhos and comecarParte decide whether a body may begin.
 * pedido and parte point at the next range expected, so answers must come in request order. After
 * a false from receber the reading is over; after the last bytes, completo tells whether
 * everything came.
 */
#include "canal/partes.h"

#include <cstring>

#include "comum/texto.h"

const char NAO_MANDOU[] =
    "o site não mandou as partes pedidas do pacote (ignorou o pedido de intervalo ou mandou "
    "outros bytes).";

namespace {

// Headers, the padding around a part's headers, the space between two
// answers: none of them is this long in a sound answer.
const size_t MAXIMO_DE_TEXTO = 64 * 1024;

// "multipart/byteranges; boundary=XYZ" (or "XYZ" quoted): XYZ; empty for
// anything else.
std::string separadorDe(const std::string& tipo) {
  const std::string t = minusculas(tipo);
  if (t.compare(0, 20, "multipart/byteranges") != 0) return "";
  size_t p = t.find("boundary=");
  if (p == std::string::npos) return "";
  // Positions found in the lower-cased copy are applied to tipo, so the boundary keeps its case.
  // With no ';' the length is huge and substr stops at the end.
  std::string valor = aparado(tipo.substr(p + 9, tipo.find(';', p) - (p + 9)));
  if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"')
    valor = valor.substr(1, valor.size() - 2);
  // Too long a boundary counts as none, and the answer is then handled as a single part.
  return valor.size() <= 70 ? valor : "";
}

}  // namespace

// intervalo is written only on success. "bytes 100-199/5000" gives [100, 200): the header's last
// byte is inclusive, the end of Intervalo is not.
bool lerContentRange(const std::string& valor, Intervalo& intervalo) {
  const std::string v = aparado(valor);
  if (minusculas(v.substr(0, 6)) != "bytes ") return false;
  size_t traco = v.find('-', 6), barra = v.find('/', 6);
  if (traco == std::string::npos || barra == std::string::npos || barra < traco) return false;
  uint64_t primeiro = 0, ultimo = 0, total = 0;
  if (!numeroDecimal(v.substr(6, traco - 6), primeiro) ||
      !numeroDecimal(v.substr(traco + 1, barra - traco - 1), ultimo) || ultimo < primeiro)
    return false;
  const std::string resto = v.substr(barra + 1);
  // The last byte must lie inside the total: "bytes 0-99/99" is refused, "bytes 0-99/100"
  // accepted.
  if (resto != "*" && (!numeroDecimal(resto, total) || total <= ultimo)) return false;
  intervalo = {primeiro, ultimo + 1};
  return true;
}

LeitorDasPartes::LeitorDasPartes(std::vector<std::vector<Intervalo>> pedidos,
                                 std::function<bool(const char*, size_t)> dados)
    : pedidos(std::move(pedidos)), dados(std::move(dados)) {}

bool LeitorDasPartes::receber(const char* p, size_t n) {
  while (n > 0) {
    if (estado == Estado::dados) {
      // The buffer may hold the end of this part and the text after it, so no more than faltam
      // goes to dados.
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, faltam));
      if (!dados(p, k)) return false;
      p += k;
      n -= k;
      faltam -= k;
      if (faltam > 0) continue;
      parte++;
      estado = Estado::antesDaParte;
      // An empty separador means a body without multipart framing: its one part ends the whole
      // answer. Otherwise a boundary line must follow.
      if (separador.empty()) {
        pedido++;
        parte = 0;
        estado = Estado::entreRespostas;
      }
      textoLido = 0;
      continue;
    }
    const char* fimDaLinha = static_cast<const char*>(std::memchr(p, '\n', n));
    size_t k = fimDaLinha ? static_cast<size_t>(fimDaLinha - p) + 1 : n;
    textoLido += k;
    // Checked before the append, so linha cannot grow past the limit when no line end comes.
    if (textoLido > MAXIMO_DE_TEXTO) return parar(NAO_MANDOU);
    linha.append(p, k);
    p += k;
    n -= k;
    if (!fimDaLinha) continue;
    linha.pop_back();
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    std::string lida;
    // linha is emptied before the line is handled, so the next one starts clean.
    lida.swap(linha);
    if (!linhaCompleta(lida)) return false;
  }
  return true;
}

bool LeitorDasPartes::completo() const {
  if (!problema.empty()) return false;
  // The closing line of the last answer may come without its line end.
  bool fechou = estado == Estado::antesDaParte && pedido + 1 == pedidos.size() &&
                parte == pedidos[pedido].size() && aparado(linha) == "--" + separador + "--";
  return fechou || (estado == Estado::entreRespostas && pedido == pedidos.size() &&
                    aparado(linha).empty());
}

bool LeitorDasPartes::linhaCompleta(const std::string& l) {
  switch (estado) {
    case Estado::entreRespostas:
      if (l.empty()) return true;
      if (pedido >= pedidos.size()) return parar("o site mandou mais do que o pedido.");
      estado = Estado::cabecalhos;
      statusDaResposta = 0;
      // This line is already the status line of the next answer, so it is handled again in the new
      // state.
      return linhaCompleta(l);
    case Estado::cabecalhos:
      if (statusDaResposta == 0) {
        // "HTTP/1.1 206 Partial Content", "HTTP/2 206 ": three digits.
        size_t espaco = l.find(' ');
        uint64_t codigo;
        if (l.compare(0, 5, "HTTP/") != 0 || espaco == std::string::npos ||
            !numeroDecimal(l.substr(espaco + 1, 3), codigo) || codigo < 100 ||
            (l.size() > espaco + 4 && l[espaco + 4] != ' '))
          return parar(NAO_MANDOU);
        statusDaResposta = static_cast<int>(codigo);
        // Nothing from an earlier or interim answer may count for this one.
        tipo.clear();
        contentRange.clear();
        comprimento.clear();
        codificacao.clear();
        return true;
      }
      if (l.empty()) return fimDosCabecalhos();
      break;
    case Estado::antesDaParte: {
      const std::string a = aparado(l);
      if (a == "--" + separador) {
        estado = Estado::cabecalhosDaParte;
        contentRange.clear();
      } else if (a == "--" + separador + "--") {
        // A closing boundary before the last range asked for means that some were joined or
        // dropped.
        if (parte != pedidos[pedido].size()) return parar(NAO_MANDOU);
        pedido++;
        parte = 0;
        estado = Estado::entreRespostas;
        textoLido = 0;
      }
      return true;  // anything else is padding
    }
    case Estado::cabecalhosDaParte:
      if (l.empty()) return comecarParte(contentRange);
      break;
    case Estado::dados:
      break;
  }
  size_t doisPontos = l.find(':');
  if (doisPontos == std::string::npos) return parar(NAO_MANDOU);
  const std::string nome = minusculas(l.substr(0, doisPontos));
  const std::string valor = aparado(l.substr(doisPontos + 1));
  if (nome == "content-range") contentRange = valor;
  // Of a part's own headers only Content-Range counts; its Content-Type must not replace the
  // answer's.
  if (estado != Estado::cabecalhos) return true;
  if (nome == "content-type") tipo = valor;
  if (nome == "content-length") comprimento = valor;
  if (nome == "content-encoding") codificacao = minusculas(valor);
  return true;
}

bool LeitorDasPartes::fimDosCabecalhos() {
  // An interim answer: the real one follows.
  if (statusDaResposta >= 100 && statusDaResposta < 200) {
    // Zero makes the next non-blank line be read as a status line; pedido stays, since the request
    // is still unanswered.
    statusDaResposta = 0;
    textoLido = 0;
    return true;
  }
  if (statusDaResposta != 206) {
    status = statusDaResposta;
    if (status == 200) return parar(NAO_MANDOU);
    if (status >= 400)
      return parar("o site recusou o pedido de uma parte do pacote (erro HTTP " +
                   std::to_string(status) + ").");
    return parar("o site respondeu ao pedido de uma parte do pacote com o código HTTP " +
                 std::to_string(status) + ".");
  }
  // Compressed, the body's bytes are not the file's.
  if (!codificacao.empty() && codificacao != "identity") return parar(NAO_MANDOU);
  separador = separadorDe(tipo);
  textoLido = 0;
  if (!separador.empty()) {
    estado = Estado::antesDaParte;
    return true;
  }
  // One part for several ranges: joined, or only the first.
  if (pedidos[pedido].size() != 1) return parar(NAO_MANDOU);
  if (!comecarParte(contentRange)) return false;
  // A body of another length would end inside the part or in the next answer.
  uint64_t n;
  // comecarParte has just set faltam to the length of the range, so a Content-Length, when given,
  // must equal it.
  if (!comprimento.empty() && (!numeroDecimal(comprimento, n) || n != faltam))
    return parar(NAO_MANDOU);
  return true;
}

bool LeitorDasPartes::comecarParte(const std::string& valor) {
  Intervalo i;
  if (parte >= pedidos[pedido].size() || !lerContentRange(valor, i)) return parar(NAO_MANDOU);
  const Intervalo& esperado = pedidos[pedido][parte];
  // Both ends must match: for [100, 200) asked, "bytes 100-149/5000" is refused, though it begins
  // at the right place.
  if (i.inicio != esperado.inicio || i.fim != esperado.fim) return parar(NAO_MANDOU);
  faltam = i.fim - i.inicio;
  estado = Estado::dados;
  return true;
}

bool LeitorDasPartes::parar(const std::string& porque) {
  // The first reason is kept. The result is always false, so callers can return it directly.
  if (problema.empty()) problema = porque;
  return false;
}
