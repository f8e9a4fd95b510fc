/*
 * Turns the record of an update under way into text sealed by a digest, and keeps that text in one
 * file of the installation's folder. Writing goes from textoDoDiario to gravarDuravel. Reading
 * starts in lerDiario, which checks the kind and size of what is there, and goes on to
 * lerTextoDoDiario, which checks the digest before it parses a line. The functions share only that
 * file, which fecharDiario removes and porDeLadoODiario renames, so a refused journal is kept.
 */
#include "transacao/diario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comum/texto.h"
#include "comum/versao.h"
#include "transacao/disco.h"
#include "verificacao/sha256.h"

namespace fs = std::filesystem;

namespace {

std::string digestDe(const std::string& texto) {
  Sha256 sha;
  sha.atualiza(reinterpret_cast<const uint8_t*>(texto.data()), texto.size());
  return sha.fim();
}

// Only an update that goes forward, from a version or from none.
bool versoesValidas(const Diario& d) {
  int nova[3], anterior[3];
  if (!versaoValida(d.nova, nova)) return false;
  if (d.anterior.empty()) return true;
  // Strictly older: a journal whose two versions are equal is refused, as one that goes back is.
  return versaoValida(d.anterior, anterior) && compararVersoes(anterior, nova) < 0;
}

// The reader counts on its seven characters (the 7 and 8 in lerTextoDoDiario); change them
// together.
const char* const DIGEST = "sha256=";

}  // namespace

std::string textoDoDiario(const Diario& d) {
  std::string texto = "anterior=" + d.anterior + "\nnova=" + d.nova + "\n";
  for (const EntradaDoInventario& e : d.copia) texto += linhaDoInventario(e) + "\n";
  // The digest covers the text up to and including the line end before this line, the same bytes
  // the reader hashes.
  return texto + DIGEST + digestDe(texto) + "\n";
}

std::optional<Diario> lerTextoDoDiario(const std::string& texto, std::string& motivo) {
  if (texto.empty()) {
    motivo = "está vazio";
    return std::nullopt;
  }
  // The search starts before the final line end, so it finds the one that closes the line before
  // the last. In "a\nb\n" it starts at 2, finds 1, and the last line begins at 2. Below two bytes
  // the subtraction would wrap, hence the test.
  size_t ultima = texto.size() < 2 ? std::string::npos : texto.rfind('\n', texto.size() - 2);
  size_t inicio = ultima == std::string::npos ? 0 : ultima + 1;
  // The 8 is the seven characters of DIGEST plus the final line end. The first two tests must come
  // first: once they hold, the last line has at least 8 bytes and the length cannot go below zero.
  if (texto.back() != '\n' || texto.compare(inicio, 7, DIGEST) != 0 ||
      texto.substr(inicio + 7, texto.size() - inicio - 8) != digestDe(texto.substr(0, inicio))) {
    motivo = "não confere (está incompleto ou foi alterado)";
    return std::nullopt;
  }
  Diario d;
  size_t pos = 0, linhas = 0;
  // Set ahead for the returns in the loop and just after it; success clears it.
  motivo = "tem linhas que não entendo";
  while (pos < inicio) {
    size_t fim = texto.find('\n', pos);
    std::string linha = texto.substr(pos, fim - pos);
    pos = fim + 1;
    if (linhas == 0 && linha.rfind("anterior=", 0) == 0) {
      d.anterior = linha.substr(9);
    } else if (linhas == 1 && linha.rfind("nova=", 0) == 0) {
      d.nova = linha.substr(5);
    } else if (linhas >= 2) {
      std::optional<EntradaDoInventario> e = lerLinhaDoInventario(linha);
      // Paths must strictly ascend, the order inventariar sorts them in, so a repeated path is
      // refused too.
      if (!e || (!d.copia.empty() && !(d.copia.back().caminho < e->caminho)))
        return std::nullopt;
      d.copia.push_back(*e);
    } else {
      return std::nullopt;
    }
    linhas++;
  }
  if (linhas < 2) return std::nullopt;
  if (!versoesValidas(d)) {
    motivo = "não nomeia versões válidas (anterior=" + d.anterior + ", nova=" + d.nova + ")";
    return std::nullopt;
  }
  motivo.clear();
  return d;
}

void abrirDiario(const Instalacao& i, const Diario& d, std::error_code& erro) {
  gravarDuravel(i.diario(), textoDoDiario(d), erro);
}

LeituraDoDiario lerDiario(const Instalacao& i, uint64_t limite) {
  LeituraDoDiario l;
  struct stat info;
  if (lstat(i.diario().c_str(), &info) != 0) {
    // Only ENOENT means there is no journal. On another error existe is true, so that an
    // unreadable journal is not taken for none.
    if (errno == ENOENT) return l;
    l.existe = true;
    l.motivo = std::string("não pode ser lido: ") + std::strerror(errno);
    return l;
  }
  l.existe = true;
  if (!S_ISREG(info.st_mode)) {
    l.motivo = S_ISLNK(info.st_mode)  ? "é um link, não um arquivo"
               : S_ISDIR(info.st_mode) ? "é uma pasta, não um arquivo"
                                       : "não é um arquivo comum";
    return l;
  }
  // The name may have changed since lstat: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from
  // blocking the open, and fstat looks again at what was really opened.
  int fd = open(i.diario().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    l.motivo = std::string("não pode ser lido: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return l;
  }
  if (static_cast<uint64_t>(info.st_size) > limite) {
    close(fd);
    l.motivo = "é grande demais para ser um registro de atualização";
    return l;
  }
  std::string texto;
  char lote[1 << 16];
  for (;;) {
    ssize_t lidos = read(fd, lote, sizeof lote);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) {
      l.motivo = std::string("não pode ser lido: ") + std::strerror(errno);
      close(fd);
      return l;
    }
    if (lidos == 0) break;
    texto.append(lote, static_cast<size_t>(lidos));
    if (texto.size() > limite) break;  // it grew while read
  }
  close(fd);
  if (texto.size() > limite) {
    l.motivo = "é grande demais para ser um registro de atualização";
    return l;
  }
  l.diario = lerTextoDoDiario(texto, l.motivo);
  return l;
}

void fecharDiario(const Instalacao& i, std::error_code& erro) {
  // A journal that is already gone is no error here. The flush keeps a power cut from bringing a
  // removed one back.
  fs::remove(i.diario(), erro);
  if (!erro) sincronizar(i.pasta, erro);
}

fs::path porDeLadoODiario(const Instalacao& i, std::error_code& erro) {
  for (int n = 1; n < 1000; n++) {
    fs::path lado = i.pasta / ("atualizacao-danificada-" + std::to_string(n) + ".txt");
    struct stat info;
    // lstat sees a dangling link as a taken name too. With 1 and 2 taken, the journal becomes
    // number 3.
    if (lstat(lado.c_str(), &info) == 0 || errno != ENOENT) continue;
    // Never over an existing name: a rename would replace it.
    if (renameat2(AT_FDCWD, i.diario().c_str(), AT_FDCWD, lado.c_str(), RENAME_NOREPLACE) == 0) {
      sincronizar(i.pasta, erro);
      return lado;
    }
    // EEXIST means the name was taken after the lstat above, so the next number is tried; another
    // error would not go away with a new name.
    if (errno != EEXIST) {
      erro = {errno, std::generic_category()};
      return {};
    }
  }
  erro = std::make_error_code(std::errc::file_exists);
  return {};
}
