#include "canal/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "canal/documento.h"
#include "canal/parciais.h"
#include "canal/reaproveitamento.h"
#include "canal/transferencia.h"
#include "comum/face.h"
#include "comum/gravacao.h"
#include "comum/texto.h"
#include "verificacao/sha256.h"

namespace fs = std::filesystem;

namespace {

// The package file, hashed as it is written, so that its digest is ready
// when the transfer ends. Bytes already there (a resumed package) are
// hashed first. The descriptor belongs to the caller.
class ArquivoDoPacote {
 public:
  explicit ArquivoDoPacote(int fd) : fd(fd) {
    if (fd < 0) return;
    std::unique_ptr<char[]> buffer(new char[1048576]);
    ssize_t lidos;
    while ((lidos = read(fd, buffer.get(), 1048576)) > 0) {
      hash.atualiza(reinterpret_cast<const uint8_t*>(buffer.get()), lidos);
      bytes += lidos;
    }
    if (lidos < 0) this->fd = -1;
  }

  bool aberto() const { return fd >= 0; }

  bool gravar(const char* dados, size_t n) {
    hash.atualiza(reinterpret_cast<const uint8_t*>(dados), n);
    bytes += n;
    return escreverTudo(fd, dados, n);
  }

  // The server would not resume, or the kept bytes were wrong: start over.
  bool recomecar() {
    hash = Sha256();
    bytes = 0;
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  }

  std::string digest() { return hash.fim(); }

  uint64_t bytes = 0;

 private:
  int fd;
  Sha256 hash;
};

uint64_t limiteDoPacote(double tamanho) {
  if (!(tamanho > 0)) return 0;
  return tamanho < 1e19 ? static_cast<uint64_t>(tamanho) : UINT64_MAX;  // no cast out of range
}

// A server that cannot send the rest (no byte ranges, or nothing left
// where the kept part ends) gets asked for the whole package once.
bool recusouOResto(const Transferencia& t) {
  return t.fim == Fim::curlFalhou && (t.statusCurl == 33 || t.codigoHttp == 416);
}

void registrarCurl(const Face& face, const Transferencia& t) {
  if (t.fim == Fim::completa || t.fim == Fim::naoComecou) return;
  face.registrar("curl terminou com o status " + std::to_string(t.statusCurl) +
            (t.erros.empty() ? "" : ": " + aparado(t.erros)));
}

// A download that did not end whole: Esc ends the run quietly (status 0),
// anything else is its failure with its cause.
int fimSemPacote(Face& face, const Transferencia& t) {
  if (t.fim != Fim::cancelada) return face.falhaDoDownload(motivo(t));
  face.registrar("download cancelado");
  return 0;
}

std::string emMB(uint64_t bytes) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.1f MB", bytes / 1048576.0);
  return texto;
}

// "  2.5 MB/s, faltam 0:12" once a second of the transfer tells the rate.
std::string ritmo(uint64_t bytes, double segundos, double faltam) {
  if (segundos < 1 || bytes == 0) return "";
  double porSegundo = bytes / segundos;
  long resta = static_cast<long>(faltam > 0 ? faltam / porSegundo + 0.5 : 0);
  char texto[80];
  if (resta >= 3600)
    std::snprintf(texto, sizeof texto, "  %.1f MB/s, faltam %ld:%02ld:%02ld",
                  porSegundo / 1048576.0, resta / 3600, resta / 60 % 60, resta % 60);
  else
    std::snprintf(texto, sizeof texto, "  %.1f MB/s, faltam %ld:%02ld", porSegundo / 1048576.0,
                  resta / 60, resta % 60);
  return texto;
}

// Runs curl until the package is whole or the transfer fails for good: a
// connection that breaks after bringing something is resumed from what
// arrived, up to three times.
Transferencia trazerPacote(Face& face, const Lancamento& l, const std::string& nome,
                           ArquivoDoPacote& arquivo) {
  bool tela = !face.comandosNoTerminal();
  const double total = l.tamanho > 0 ? l.tamanho : 1;
  std::string texto = "Baixando o " + nome + " " + l.versaoPublicada + "...\n";
  face.noConsole("\nBaixando " + l.arquivo + " ...\n");
  if (arquivo.bytes > 0) {
    face.noConsole("Continuando de " + emMB(arquivo.bytes) + ".\n");
    texto += "(continuando de " + emMB(arquivo.bytes) + ")\n";
  }
  Transferencia t;
  // Already whole (a run ended between the last byte and the check).
  if (arquivo.bytes > 0 && arquivo.bytes >= limiteDoPacote(l.tamanho)) {
    t.fim = Fim::completa;
    return t;
  }
  bool recomecou = false;
  for (int retomadas = 0;;) {
    Pedido pedido = pedidoDoPacote(l, arquivo.bytes);
    pedido.receber = [&arquivo](const char* dados, size_t n) { return arquivo.gravar(dados, n); };
    const auto inicio = std::chrono::steady_clock::now();
    pedido.andamento = [&, inicio](uint64_t nestaVez) {
      double segundos =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      face.baixando(texto + textoDoAndamento(arquivo.bytes, total) +
                         ritmo(nestaVez, segundos, total - arquivo.bytes),
                     arquivo.bytes / total);
    };
    if (tela && isatty(STDIN_FILENO)) pedido.cancelar = [&face] { return face.apertouEsc(); };
    bool retomando = arquivo.bytes > 0;
    t = transferir(pedido);
    registrarCurl(face, t);
    if (retomando && !recomecou && recusouOResto(t) && arquivo.recomecar()) {
      recomecou = true;
      continue;
    }
    if (t.bytes == 0 || !conexaoCaiu(t) || ++retomadas > 3) return t;
  }
}

bool valeGuardar(const Transferencia& t) {
  return t.fim == Fim::parada || t.fim == Fim::lenta || t.fim == Fim::cancelada || t.fim == Fim::interrompida ||
         conexaoCaiu(t);
}

}  // namespace

Pedido pedidoDoDocumento(const std::string& endereco, bool varredura) {
  Pedido pedido;
  // No --retry and no --max-time: the stall window bounds every attempt,
  // and transferirDocumento makes its own attempts, each from nothing.
  // --compressed: a site that always compresses is still read, and the
  // cap counts the bytes that reach us, after decompression.
  pedido.opcoes = {"-fsSL", "--compressed", "--connect-timeout", varredura ? "10" : "20"};
  pedido.segundosSemDados = segundosSemDados();
  pedido.url = endereco;
  pedido.limite = MAXIMO_DO_DOCUMENTO;
  return pedido;
}

// The server's address goes to curl after --url, so it can never be taken
// for an option.
Pedido pedidoDoPacote(const Lancamento& l, uint64_t jaTem) {
  Pedido pedido;
  // No --retry: curl would append a retried answer to the bytes already
  // kept; the resumes here start each attempt where the file ends. curl
  // stays silent: its English lines go to the log, our line shows progress.
  pedido.opcoes = {"-fsSL", "--connect-timeout", "20"};
  if (jaTem > 0) {
    pedido.opcoes.push_back("--continue-at");
    pedido.opcoes.push_back(std::to_string(jaTem));
  }
  pedido.url = l.url;
  uint64_t limite = limiteDoPacote(l.tamanho);
  pedido.limite = limite > jaTem ? limite - jaTem : 0;
  pedido.segundosSemDados = segundosSemDados();
  return pedido;
}

std::string textoDoAndamento(uintmax_t recebidos, double total) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f de %.1f MB", recebidos / 1048576.0, total / 1048576.0);
  return texto;
}

namespace {

// The package's file: the cache's partial when the cache can be trusted,
// else a fresh file in the work folder (and nothing is resumed).
int abrirOPacote(Face& face, Parcial& parcial, fs::path& arquivoPacote) {
  if (parcial.aberto()) {
    arquivoPacote = parcial.caminho();
    return parcial.descritor();
  }
  face.registrar("o cache de downloads não será usado: " + parcial.recusa);
  return open(arquivoPacote.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The base's index, as the cache holds it; false when there is none.
bool lerIndiceDaBase(const std::string& idProduto, Indice& indice) {
  int fd = abrirDoCache(idProduto, BASE_DO_INDICE);
  if (fd < 0) return false;
  std::string texto = lerDescritor(fd, 64u << 20);
  close(fd);
  return lerIndice(texto, indice).empty();
}

// The package rebuilt from the base and the parts that changed. CONTINUA
// when the package is whole and right; TENTAR_INTEIRO with porque said
// when the whole download must do (what the rebuilding wrote is a sound
// prefix of the package and is resumed); else the run's status.
const int TENTAR_INTEIRO = -2;

int reconstruir(Face& face, const Lancamento& l, const std::string& idProduto,
                const std::string& nome, ArquivoDoPacote& arquivo, PacoteBaixado& baixado,
                std::string& porque) {
  if (l.urlDoIndice.empty()) {
    porque = l.semIndice;
    return TENTAR_INTEIRO;
  }
  std::string texto;
  Indice novo;
  const auto antes = std::chrono::steady_clock::now();
  Transferencia t = baixarIndice(l, texto, novo, porque);
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
  if (t.fim == Fim::cancelada || t.fim == Fim::interrompida) {
    registrarCurl(face, t);
    return fimSemPacote(face, t);
  }
  if (!porque.empty()) return TENTAR_INTEIRO;
  // Kept beside the package, to go with it into the base once installed.
  gravarNoCache(idProduto, nomeDoIndiceParcial(l.sha256), texto);
  // Already whole: the whole download's path checks it, with nothing to say here.
  if (arquivo.bytes >= limiteDoPacote(l.tamanho)) return TENTAR_INTEIRO;
  Indice base;
  int fdBase = abrirDoCache(idProduto, BASE_DO_PACOTE);
  struct stat info;
  bool temBase = fdBase >= 0 && lerIndiceDaBase(idProduto, base) && fstat(fdBase, &info) == 0 &&
                 uint64_t(info.st_size) == base.tamanho;
  if (!temBase) {
    if (fdBase >= 0) close(fdBase);
    porque = "não há pacote anterior neste computador.";
    return TENTAR_INTEIRO;
  }
  std::string cabeca = "Baixando o " + nome + " " + l.versaoPublicada +
                       " (só as partes que mudaram)...\n";
  face.noConsole("\nBaixando " + l.arquivo + " (só as partes que mudaram) ...\n");
  if (arquivo.bytes > 0) {
    face.noConsole("Continuando de " + emMB(arquivo.bytes) + ".\n");
    cabeca += "(continuando de " + emMB(arquivo.bytes) + ")\n";
  }
  Reaproveitamento r = reaproveitar(
      face, l, novo, base, fdBase, arquivo.bytes,
      [&arquivo](const char* dados, size_t n) { return arquivo.gravar(dados, n); }, cabeca,
      texto.size() / std::max(segundos, 0.001));
  close(fdBase);
  registrarCurl(face, r.t);
  if (!r.feito && r.recusa.empty()) return fimSemPacote(face, r.t);
  if (!r.feito) {
    porque = r.recusa;
    return TENTAR_INTEIRO;
  }
  baixado.bytes = arquivo.bytes;
  baixado.digest = arquivo.digest();
  if (baixado.bytes != limiteDoPacote(l.tamanho) || baixado.digest != l.sha256) {
    porque = "o pacote refeito não confere com o publicado.";
    arquivo.recomecar();
    // Its members were right, so the index lied: it would mislead the
    // next update as the base's.
    apagarDoCache(idProduto, nomeDoIndiceParcial(l.sha256));
    return TENTAR_INTEIRO;
  }
  face.noConsole(textoDoReaproveitamento(r.baixados, l.tamanho, r.reaproveitados > 0) + ".\n");
  face.registrar("Reaproveitado: " + std::to_string(r.reaproveitados) +
                 " bytes do pacote anterior; baixados " + std::to_string(r.baixados) + " de " +
                 std::to_string(baixado.bytes) + " bytes");
  return CONTINUA;
}

}  // namespace

int baixarPacote(Face& face, const Lancamento& l, fs::path& arquivoPacote,
                 const std::string& idProduto, const std::string& nome, PacoteBaixado& baixado) {
  const std::string manter = l.sha256 + ".parcial";
  limparParciais(idProduto, manter);
  Parcial parcial(idProduto, l.sha256);
  int fd = abrirOPacote(face, parcial, arquivoPacote);
  struct FechaNoFim {
    int fd;
    bool proprio;
    ~FechaNoFim() {
      if (proprio && fd >= 0) close(fd);
    }
  } fechaNoFim{fd, !parcial.aberto()};
  ArquivoDoPacote arquivo(fd);
  if (!arquivo.aberto()) return face.falhaDoDownload("não consegui gravar na pasta temporária.");
  const uint64_t limite = limiteDoPacote(l.tamanho);
  if (arquivo.bytes > limite) arquivo.recomecar();
  std::string porque = "o cache de downloads não pode ser usado.";
  if (parcial.aberto()) {
    int status = reconstruir(face, l, idProduto, nome, arquivo, baixado, porque);
    if (status != TENTAR_INTEIRO) return status;
  }
  if (!porque.empty()) face.registrar("Sem reaproveitar: " + porque);
  for (bool deNovo = false;; deNovo = true) {
    bool retomado = arquivo.bytes > 0;
    Transferencia t = trazerPacote(face, l, nome, arquivo);
    if (t.fim == Fim::completa) {
      baixado.bytes = arquivo.bytes;
      baixado.digest = arquivo.digest();
      // Kept bytes that do not make the published package are dropped and
      // the package comes again, whole, once.
      if (retomado && !deNovo && (baixado.bytes != limite || baixado.digest != l.sha256)) {
        face.registrar("o download retomado não confere; baixando o pacote inteiro de novo");
        if (arquivo.recomecar()) continue;
      }
      return CONTINUA;
    }
    // What arrived of the right package waits in the cache for the next run.
    if (!(valeGuardar(t) && arquivo.bytes > 0 && arquivo.bytes < limite)) parcial.descartar();
    return fimSemPacote(face, t);
  }
}
