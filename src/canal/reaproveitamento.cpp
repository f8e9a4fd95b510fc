#include "canal/reaproveitamento.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <unordered_map>

#include "canal/partes.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "verificacao/sha256.h"

namespace {

const char CABECALHO[] = "quorbit-publicar indice v1 ";

// publicar's members hold a few hundred KiB of the tar at most; a member
// this large is not one, and would only be held in memory for nothing.
const uint64_t MAIOR_MEMBRO = 16u << 20;

// Base members between two fetched ones that are fetched with them rather
// than copied: a range more costs its part's headers (about 100 bytes) and
// a hundredth of a request's round trip, some 1 to 3 KiB on a link of 10
// to 50 Mbit/s with 40 ms of latency.
const uint64_t FOLGA = 2048;

// Ranges asked in one request while the site answers several at once:
// some servers answer at most 200, and a Range header of this many stays
// well below the usual limits on a header's size.
const size_t INTERVALOS_POR_PEDIDO = 100;

// Per curl, all over its one connection: its command line stays near
// 100 KiB (a request's options take about 400 bytes, its hundred ranges
// up to 2 KiB more). A program of a few thousand files takes one curl.
const size_t PEDIDOS_POR_CURL = 200;
const size_t TRECHOS_POR_CURL = 5000;

// One range per request costs a round trip per part, which on a distant
// site can exceed the whole download: when the parts left would take this
// much longer than the rest of the package at the site's rate, the whole
// download takes over (from what is written).
const double SEGUNDOS_A_MAIS = 10;

// Splits a line at single spaces; exactly n fields or none.
std::vector<std::string> campos(const std::string& linha, size_t n) {
  std::vector<std::string> partes;
  size_t inicio = 0;
  for (;;) {
    size_t espaco = linha.find(' ', inicio);
    partes.push_back(linha.substr(inicio, espaco - inicio));
    if (espaco == std::string::npos) break;
    inicio = espaco + 1;
  }
  if (partes.size() != n) partes.clear();
  return partes;
}

std::string sha256De(const std::string& bytes) {
  Sha256 hash;
  hash.atualiza(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return hash.fim();
}

}  // namespace

std::string lerIndice(const std::string& texto, Indice& indice) {
  indice = Indice();
  const std::string invalido = "o índice do pacote está malformado.";
  if (texto.compare(0, sizeof CABECALHO - 1, CABECALHO) != 0 || texto.empty() ||
      texto.back() != '\n')
    return invalido;
  std::istringstream linhas(texto.substr(sizeof CABECALHO - 1));
  std::string linha;
  std::getline(linhas, linha);
  std::vector<std::string> c = campos(linha, 2);
  if (c.empty() || !numeroDecimal(c[0], indice.tamanho) || !pareceSha256(c[1])) return invalido;
  indice.sha256 = c[1];
  uint64_t proximo = 0;
  while (std::getline(linhas, linha)) {
    MembroDoIndice m;
    c = campos(linha, 3);
    if (c.empty() || !numeroDecimal(c[0], m.inicio) || !numeroDecimal(c[1], m.tamanho) ||
        !pareceSha256(c[2]) || m.inicio != proximo || m.tamanho == 0 ||
        m.tamanho > MAIOR_MEMBRO)
      return invalido;
    m.sha256 = c[2];
    proximo += m.tamanho;
    indice.membros.push_back(m);
  }
  if (proximo != indice.tamanho || indice.membros.empty()) return invalido;
  return "";
}

uint64_t inicioDe(const Indice& novo, const Trecho& t) { return novo.membros[t.primeiro].inicio; }

uint64_t fimDe(const Indice& novo, const Trecho& t) {
  const MembroDoIndice& m = novo.membros[t.ultimo];
  return m.inicio + m.tamanho;
}

std::vector<Trecho> planejar(const Indice& novo, const Indice& base, uint64_t desde,
                             uint64_t folga) {
  std::unordered_map<std::string, uint64_t> naBase;
  for (const MembroDoIndice& m : base.membros) naBase.emplace(m.sha256, m.inicio);
  const size_t n = novo.membros.size();
  size_t primeiro = 0;
  while (primeiro < n && novo.membros[primeiro].inicio + novo.membros[primeiro].tamanho <= desde)
    primeiro++;
  std::vector<bool> buscar(n, false);
  for (size_t i = primeiro; i < n; i++) buscar[i] = !naBase.count(novo.membros[i].sha256);
  // Short runs of copies between two fetched members travel with them.
  for (size_t i = primeiro; i < n;) {
    if (buscar[i]) {
      i++;
      continue;
    }
    size_t j = i;
    uint64_t bytes = 0;
    while (j < n && !buscar[j]) bytes += novo.membros[j++].tamanho;
    if (i > primeiro && j < n && bytes <= folga)
      for (size_t k = i; k < j; k++) buscar[k] = true;
    i = j;
  }
  std::vector<Trecho> plano;
  for (size_t i = primeiro; i < n; i++) {
    if (buscar[i] && !plano.empty() && !plano.back().daBase)
      plano.back().ultimo = i;
    else if (buscar[i])
      plano.push_back({false, i, i, 0});
    else
      plano.push_back({true, i, i, naBase[novo.membros[i].sha256]});
  }
  return plano;
}

Transferencia baixarIndice(const Lancamento& l, std::string& texto, Indice& indice,
                           std::string& recusa) {
  Transferencia t;
  const double limite = l.tamanho * 0.02;
  if (l.tamanhoDoIndice > limite) {
    recusa = "o índice do pacote é grande demais (mais de 2% do pacote).";
    return t;
  }
  Pedido pedido;
  pedido.opcoes = {"-fsS", "--connect-timeout", "20"};
  pedido.url = l.urlDoIndice;
  pedido.limite = static_cast<uint64_t>(limite);
  pedido.segundosSemDados = segundosSemDados();
  t = transferirTexto(pedido, texto);
  if (t.fim == Fim::grandeDemais)
    recusa = "o índice do pacote é grande demais (mais de 2% do pacote).";
  else if (t.fim != Fim::completa)
    recusa = "não consegui baixar o índice do pacote: " + motivo(t);
  else if (!(recusa = lerIndice(texto, indice)).empty())
    return t;
  else if (double(indice.tamanho) != l.tamanho || indice.sha256 != l.sha256)
    recusa = "o índice do pacote é de outro pacote.";
  return t;
}

std::string textoDoReaproveitamento(uint64_t baixados, double total, bool algoDaBase) {
  char texto[96];
  std::snprintf(texto, sizeof texto, "%.1f MB baixados de %.1f MB", baixados / 1048576.0,
                total / 1048576.0);
  return texto + std::string(algoDaBase ? "; o resto já estava neste computador" : "");
}

namespace {

// Walks the plan, writing the new package in order: copies come from the
// base as they are reached, fetched bytes arrive through receber in the
// order of the requests.
class Montagem {
 public:
  Montagem(Face& face, const Lancamento& l, const Indice& novo, int fdBase, uint64_t jaTem,
           const std::function<bool(const char*, size_t)>& gravar, const std::string& texto,
           std::vector<Trecho> plano)
      : face(face), l(l), novo(novo), fdBase(fdBase), jaTem(jaTem), gravar(gravar),
        texto(texto), plano(std::move(plano)) {
    membro = this->plano.empty() ? 0 : this->plano[0].primeiro;
    for (const Trecho& t : this->plano) algoDaBase = algoDaBase || t.daBase;
  }

  Reaproveitamento r;

  // Copies from the base up to the next run to fetch (or to the end).
  bool copiarAteOProximo() {
    while (passo < plano.size() && plano[passo].daBase) {
      if (!copiar(plano[passo])) return false;
      passo++;
      membro = passo < plano.size() ? plano[passo].primeiro : 0;
    }
    return true;
  }

  // The runs to fetch from the current step on, at most `quantos`, in
  // requests of at most `porPedido` runs; fim is the step just past the
  // last of them.
  std::vector<std::vector<const Trecho*>> proximosPedidos(size_t quantos, size_t porPedido,
                                                          size_t& fim) const {
    std::vector<std::vector<const Trecho*>> pedidos;
    fim = passo;
    for (size_t i = passo, n = 0; i < plano.size() && n < quantos; i++) {
      if (plano[i].daBase) continue;
      if (pedidos.empty() || pedidos.back().size() == porPedido) pedidos.emplace_back();
      pedidos.back().push_back(&plano[i]);
      fim = i + 1;
      n++;
    }
    return pedidos;
  }

  // Bytes of the site, in the order of the runs asked for.
  bool receber(const char* dados, size_t n) {
    r.baixados += n;
    while (n > 0) {
      if (!copiarAteOProximo()) return false;
      if (passo >= plano.size()) return recusar("o site mandou mais do que o pedido.");
      const MembroDoIndice& m = novo.membros[membro];
      size_t parte = std::min<uint64_t>(n, m.tamanho - buffer.size());
      buffer.append(dados, parte);
      dados += parte;
      n -= parte;
      if (buffer.size() < m.tamanho) continue;
      if (!escrever(m, buffer, NAO_MANDOU)) {
        buffer.clear();
        return false;
      }
      buffer.clear();
      if (++membro > plano[passo].ultimo) {
        passo++;
        membro = passo < plano.size() ? plano[passo].primeiro : 0;
        // The copies that follow go in now: what is kept on the disk then
        // reaches the next part to fetch while it is on its way.
        if (!copiarAteOProximo()) return false;
      }
    }
    mostrar(false);
    return true;
  }

  bool acabou() const { return passo >= plano.size(); }

  // The runs still to fetch, and the package's bytes still to write.
  size_t trechosABuscar() const {
    size_t n = 0;
    for (size_t i = passo; i < plano.size(); i++) n += !plano[i].daBase;
    return n;
  }
  uint64_t faltaEscrever() const { return novo.tamanho - escritos; }

  // A transfer that stopped inside a run: the rest of the run is asked
  // for again, from the member that was arriving.
  void continuarDoMembroAtual() {
    if (passo < plano.size() && !plano[passo].daBase) plano[passo].primeiro = membro;
    buffer.clear();
  }

  void mostrar(bool agora) {
    auto instante = std::chrono::steady_clock::now();
    if (!agora && instante < proximoDesenho) return;
    proximoDesenho = instante + std::chrono::milliseconds(300);
    const double total = l.tamanho > 0 ? l.tamanho : 1;
    face.baixando(texto + textoDoReaproveitamento(r.baixados, total, algoDaBase), escritos / total);
  }

  bool recusar(const std::string& porque) {
    if (r.recusa.empty()) r.recusa = porque;
    return false;
  }

  size_t passo = 0;
  bool interrompida = false;  // Ctrl-C came while copying

 private:
  bool copiar(const Trecho& t) {
    if (CtrlCEncerraTransferencia::recebido()) {
      interrompida = true;
      return false;
    }
    const MembroDoIndice& m = novo.membros[t.primeiro];
    std::string bytes(m.tamanho, '\0');
    ssize_t lidos = pread(fdBase, &bytes[0], bytes.size(), static_cast<off_t>(t.naBase));
    if (lidos != static_cast<ssize_t>(bytes.size()))
      return recusar("o pacote anterior neste computador está incompleto.");
    if (!escrever(m, bytes, "o pacote anterior neste computador não confere com o seu índice."))
      return false;
    r.reaproveitados += m.tamanho;
    mostrar(false);
    return true;
  }

  // A member, checked by its own hash, goes to the file; only what lies
  // past the bytes already kept is written.
  bool escrever(const MembroDoIndice& m, const std::string& bytes, const std::string& senao) {
    if (sha256De(bytes) != m.sha256) return recusar(senao);
    uint64_t pular = jaTem > m.inicio ? jaTem - m.inicio : 0;
    if (pular < bytes.size() && !gravar(bytes.data() + pular, bytes.size() - pular))
      return recusar("não consegui gravar o pacote (o disco está cheio?).");
    escritos = m.inicio + m.tamanho;
    return true;
  }

  Face& face;
  const Lancamento& l;
  const Indice& novo;
  int fdBase;
  uint64_t jaTem;
  const std::function<bool(const char*, size_t)>& gravar;
  const std::string& texto;
  std::vector<Trecho> plano;
  size_t membro = 0;
  std::string buffer;  // the member that is arriving
  uint64_t escritos = 0;
  bool algoDaBase = false;  // the plan takes something from the base
  std::chrono::steady_clock::time_point proximoDesenho;
};

// The ranges of each request's runs, in the new package.
std::vector<std::vector<Intervalo>> intervalosDe(
    const Indice& novo, const std::vector<std::vector<const Trecho*>>& pedidos) {
  std::vector<std::vector<Intervalo>> intervalos;
  for (const auto& trechos : pedidos) {
    intervalos.emplace_back();
    for (const Trecho* t : trechos)
      intervalos.back().push_back({inicioDe(novo, *t), fimDe(novo, *t)});
  }
  return intervalos;
}

// One curl for a batch of requests over one connection, each asking for
// its ranges in one Range header. curl forgets its options at each --next,
// so the ranges are all that changes between them. -i: each answer's
// headers come before its body, for LeitorDasPartes.
Pedido pedidoDosIntervalos(const Lancamento& l,
                           const std::vector<std::vector<Intervalo>>& pedidos) {
  Pedido pedido;
  // --fail-early: a refused request stops the rest.
  pedido.opcoes = {"-fsS", "-i", "--suppress-connect-headers", "--fail-early",
                   "--connect-timeout", "20"};
  pedido.url = l.url;
  for (const auto& intervalos : pedidos) {
    std::string range;
    for (const Intervalo& i : intervalos) {
      range += (range.empty() ? "" : ",") + std::to_string(i.inicio) + "-" +
               std::to_string(i.fim - 1);
      // The part's bytes, and room for its headers.
      pedido.limite += i.fim - i.inicio + 1024;
    }
    pedido.porTransferencia.push_back({"--range", range});
    pedido.limite += 64 * 1024;  // the answer's headers
  }
  pedido.segundosSemDados = segundosSemDados();
  return pedido;
}

// The transfer ended without every byte asked for: why, for the log.
std::string porqueParou(const Transferencia& t) {
  if (t.fim == Fim::completa) return "o site mandou menos do que o pedido.";
  if (t.fim == Fim::grandeDemais) return NAO_MANDOU;
  if (t.fim == Fim::curlFalhou && t.statusCurl == 22)
    return "o site recusou o pedido de uma parte do pacote (erro HTTP " +
           std::to_string(t.codigoHttp) + ").";
  return "a busca das partes do pacote falhou: " + motivo(t);
}

// What the user or the stall limit ended: the run ends as with a whole download.
bool terminaAExecucao(const Transferencia& t) {
  return t.fim == Fim::cancelada || t.fim == Fim::interrompida || t.fim == Fim::parada ||
         t.fim == Fim::lenta;
}

}  // namespace

Reaproveitamento reaproveitar(Face& face, const Lancamento& l, const Indice& novo,
                              const Indice& base, int fdBase, uint64_t jaTem,
                              const std::function<bool(const char*, size_t)>& gravar,
                              const std::string& texto, double ritmoDoSite) {
  // Ctrl-C while copying ends the rebuilding as it ends a transfer.
  CtrlCEncerraTransferencia ctrlC;
  Montagem m(face, l, novo, fdBase, jaTem, gravar, texto, planejar(novo, base, jaTem, FOLGA));
  bool tela = !face.comandosNoTerminal();
  m.mostrar(true);
  // Several ranges per request until the site shows it will not answer
  // them as asked; then one per request.
  bool variasPorPedido = true;
  double segundosUmPorPedido = 0;
  size_t trechosUmPorPedido = 0;
  for (;;) {
    if (!m.copiarAteOProximo()) break;
    size_t depoisDoLote;
    std::vector<std::vector<const Trecho*>> pedidos =
        variasPorPedido ? m.proximosPedidos(TRECHOS_POR_CURL, INTERVALOS_POR_PEDIDO, depoisDoLote)
                        : m.proximosPedidos(PEDIDOS_POR_CURL, 1, depoisDoLote);
    if (pedidos.empty()) break;
    const std::vector<std::vector<Intervalo>> intervalos = intervalosDe(novo, pedidos);
    LeitorDasPartes leitor(intervalos,
                           [&m](const char* dados, size_t n) { return m.receber(dados, n); });
    Pedido pedido = pedidoDosIntervalos(l, intervalos);
    pedido.receber = [&leitor](const char* dados, size_t n) { return leitor.receber(dados, n); };
    pedido.andamento = [&m](uint64_t) { m.mostrar(false); };
    if (tela && isatty(STDIN_FILENO)) pedido.cancelar = [&face] { return face.apertouEsc(); };
    const auto inicio = std::chrono::steady_clock::now();
    m.r.t = transferir(pedido);
    if (m.interrompida) m.r.t.fim = Fim::interrompida;
    if (terminaAExecucao(m.r.t)) return m.r;
    // Every run of the batch must have arrived whole (copies after its
    // last run may have been made already).
    if (m.r.t.fim == Fim::completa && leitor.completo() && m.r.recusa.empty() &&
        m.passo >= depoisDoLote) {
      if (variasPorPedido) continue;
      segundosUmPorPedido +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      trechosUmPorPedido += pedidos.size();
      double porPartes = m.trechosABuscar() * segundosUmPorPedido / trechosUmPorPedido;
      if (porPartes > m.faltaEscrever() / ritmoDoSite + SEGUNDOS_A_MAIS) {
        m.recusar("pedir as partes uma a uma levaria mais tempo do que baixar o resto do pacote.");
        return m.r;
      }
      continue;
    }
    const std::string porque = leitor.problema.empty() ? porqueParou(m.r.t) : leitor.problema;
    // Whatever went wrong with the answers' shape, the parts that came
    // were sound: the rest is asked for again, one range per request.
    if (variasPorPedido && m.r.recusa.empty()) {
      face.registrar("o site não atendeu a vários intervalos num pedido (" + porque +
                     "); um intervalo por pedido");
      variasPorPedido = false;
      m.continuarDoMembroAtual();
      continue;
    }
    m.recusar(porque);
    return m.r;
  }
  if (m.interrompida) {
    m.r.t.fim = Fim::interrompida;
    return m.r;
  }
  if (m.r.recusa.empty() && !m.acabou()) m.recusar("o site mandou menos do que o pedido.");
  m.r.feito = m.r.recusa.empty();
  if (m.r.feito) m.mostrar(true);
  return m.r;
}
