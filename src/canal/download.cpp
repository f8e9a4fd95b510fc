#include "canal/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "canal/documento.h"
#include "canal/parciais.h"
#include "canal/transferencia.h"
#include "comum/face.h"
#include "comum/texto.h"
#include "verificacao/sha256.h"

namespace fs = std::filesystem;

namespace {

// The package file, hashed as it is written, so that its digest is ready
// when the transfer ends. Bytes already there (a resumed package) are
// hashed first.
class ArquivoDoPacote {
 public:
  explicit ArquivoDoPacote(const fs::path& caminho)
      : fd(open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd < 0) return;
    std::unique_ptr<char[]> buffer(new char[1048576]);
    ssize_t lidos;
    while ((lidos = read(fd, buffer.get(), 1048576)) > 0) {
      hash.atualiza(reinterpret_cast<const uint8_t*>(buffer.get()), lidos);
      bytes += lidos;
    }
    if (lidos < 0) fechar();
  }
  ~ArquivoDoPacote() { fechar(); }

  bool aberto() const { return fd >= 0; }

  bool gravar(const char* dados, size_t n) {
    hash.atualiza(reinterpret_cast<const uint8_t*>(dados), n);
    bytes += n;
    while (n > 0) {
      ssize_t escritos = write(fd, dados, n);
      if (escritos < 0 && errno == EINTR) continue;
      if (escritos <= 0) return false;
      dados += escritos;
      n -= escritos;
    }
    return true;
  }

  // The server would not resume: start the file over.
  bool recomecar() {
    hash = Sha256();
    bytes = 0;
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  }

  void fechar() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  std::string digest() { return hash.fim(); }

  uint64_t bytes = 0;

 private:
  int fd;
  Sha256 hash;
};

// A partial package kept by an earlier run comes back into the work folder.
fs::path retomarParcial(const Lancamento& l, const std::string& idProduto,
                        const fs::path& arquivoPacote) {
  fs::path parcial = lugarDoParcial(idProduto, l.sha256);
  if (parcial.empty()) return {};
  limparParciais(parcial);
  std::error_code e;
  uintmax_t tamanho = fs::file_size(parcial, e);
  if (e) return parcial;
  if (tamanho > 0 && tamanho < l.tamanho)
    moverArquivo(parcial, arquivoPacote);
  else
    fs::remove(parcial, e);
  return parcial;
}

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

// Runs curl until the package is whole or the transfer fails for good: a
// connection that breaks after bringing something is resumed from what
// arrived, up to three times.
Transferencia trazerPacote(Face& face, const Lancamento& l, const std::string& nome,
                           ArquivoDoPacote& arquivo) {
  // The console shows curl's own bar; the full screen its dialog, where Esc cancels.
  bool tela = !face.comandosNoTerminal();
  const double total = l.tamanho > 0 ? l.tamanho : 1;
  const std::string texto = "Baixando o " + nome + " " + l.versaoPublicada + "...\n";
  face.noConsole("\nBaixando " + l.arquivo + " ...\n");
  Transferencia t;
  bool recomecou = false;
  for (int retomadas = 0;;) {
    Pedido pedido = pedidoDoPacote(l, tela, arquivo.bytes);
    pedido.receber = [&arquivo](const char* dados, size_t n) { return arquivo.gravar(dados, n); };
    pedido.andamento = [&](uint64_t) {
      face.andamento("Baixando", texto + textoDoAndamento(arquivo.bytes, total),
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
  return t.fim == Fim::parada || t.fim == Fim::cancelada || t.fim == Fim::interrompida ||
         conexaoCaiu(t);
}

}  // namespace

Pedido pedidoDoDocumento(const std::string& endereco, bool varredura) {
  Pedido pedido;
  // The chooser's scan asks every product once, briefly: an answer only
  // changes a label there.
  if (varredura)
    pedido.opcoes = {"-fsSL", "--connect-timeout", "10", "--max-time", "20"};
  else
    pedido.opcoes = {"-fsSL", "--retry", "3", "--connect-timeout", "20", "--max-time", "60"};
  pedido.url = endereco;
  pedido.limite = MAXIMO_DO_DOCUMENTO;
  return pedido;
}

// The server's address goes to curl after --url, so it can never be taken
// for an option.
Pedido pedidoDoPacote(const Lancamento& l, bool tela, uint64_t jaTem) {
  Pedido pedido;
  pedido.opcoes = {tela ? "-fsSL" : "-fL", "--retry", "3", "--connect-timeout", "20"};
  if (!tela) pedido.opcoes.push_back("--progress-bar");
  if (jaTem > 0) {
    pedido.opcoes.push_back("--continue-at");
    pedido.opcoes.push_back(std::to_string(jaTem));
  }
  pedido.url = l.url;
  uint64_t limite = limiteDoPacote(l.tamanho);
  pedido.limite = limite > jaTem ? limite - jaTem : 0;
  pedido.segundosSemDados = segundosSemDados();
  pedido.mostrarErros = !tela;
  return pedido;
}

std::string textoDoAndamento(uintmax_t recebidos, double total) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f de %.1f MB", recebidos / 1048576.0, total / 1048576.0);
  return texto;
}

int baixarPacote(Face& face, const Lancamento& l, const fs::path& arquivoPacote,
                 const std::string& idProduto, const std::string& nome, PacoteBaixado& baixado) {
  fs::path parcial = retomarParcial(l, idProduto, arquivoPacote);
  ArquivoDoPacote arquivo(arquivoPacote);
  if (!arquivo.aberto()) return face.falhaDoDownload("não consegui gravar na pasta temporária.");
  Transferencia t = trazerPacote(face, l, nome, arquivo);
  if (t.fim == Fim::completa) {
    baixado.bytes = arquivo.bytes;
    baixado.digest = arquivo.digest();
    return CONTINUA;
  }
  // What arrived of the right package waits for the next run; a complete
  // one never stays there.
  arquivo.fechar();
  if (valeGuardar(t) && arquivo.bytes > 0 && arquivo.bytes < limiteDoPacote(l.tamanho) &&
      !parcial.empty())
    moverArquivo(arquivoPacote, parcial);
  if (t.fim == Fim::cancelada) {
    face.registrar("download cancelado");
    return 0;
  }
  return face.falhaDoDownload(motivo(t));
}
