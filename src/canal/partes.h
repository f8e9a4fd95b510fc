#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The answers to a run of range requests, as curl writes them with -i:
// each answer's headers, then its body. One range asked gets one part
// ("206" with its Content-Range); several get "multipart/byteranges".
// Only the bytes of the parts reach `dados`, and only when each part is
// exactly the next range asked for, in the order asked. Anything else
// stops the reading with `problema` said: the server may join, reorder or
// drop ranges, or answer with the whole file, and the caller then asks
// again another way.

// The answer to a range request was not the bytes asked for.
extern const char NAO_MANDOU[];

struct Intervalo {
  uint64_t inicio = 0, fim = 0;  // [inicio, fim)
};

class LeitorDasPartes {
 public:
  // One list of ranges per request, in the order they were made.
  LeitorDasPartes(std::vector<std::vector<Intervalo>> pedidos,
                  std::function<bool(const char*, size_t)> dados);

  // False when it stops: problema says why, unless `dados` refused.
  bool receber(const char* p, size_t n);

  // Every part of every request arrived.
  bool completo() const;

  std::string problema;
  int status = 0;  // the HTTP status of the answer that was not a "206"

 private:
  enum class Estado { cabecalhos, antesDaParte, cabecalhosDaParte, dados, entreRespostas };

  bool linhaCompleta(const std::string& linha);
  bool fimDosCabecalhos();
  bool comecarParte(const std::string& contentRange);
  bool parar(const std::string& porque);

  std::vector<std::vector<Intervalo>> pedidos;
  std::function<bool(const char*, size_t)> dados;
  size_t pedido = 0, parte = 0;  // the next part expected
  Estado estado = Estado::entreRespostas;
  std::string linha;             // the line being read
  size_t textoLido = 0;          // bytes of headers and padding in this block
  uint64_t faltam = 0;           // bytes of the current part still to come
  // The answer's headers, as read.
  int statusDaResposta = 0;
  std::string tipo, contentRange, separador, comprimento, codificacao;
};

// "bytes A-B/T" (or "/*"): the range [A, B+1), false when it is not one.
bool lerContentRange(const std::string& valor, Intervalo& intervalo);
