/*
 * Records a folder tree as a sorted list of entries, turns each entry into a line of text and
 * back, and compares a recorded list with a tree on disk. inventariar and diferencasDoInventario
 * both walk the tree and describe entries with descrever, which hashes regular files through
 * digerir, so the two sides are comparable field by field. The line format keeps tabs as
 * separators by escaping them inside names and link targets. A change to what descrever records
 * makes lists recorded earlier differ from unchanged trees.
 */
#include "transacao/inventario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "comum/texto.h"
#include "verificacao/sha256.h"

namespace fs = std::filesystem;

namespace {

// The file's digest read through a descriptor that is the entry itself.
bool digerir(const fs::path& arquivo, uint64_t& tamanho, std::string& digest) {
  // O_NOFOLLOW and the fstat below make sure a regular file is hashed even if the name changed
  // after descrever's lstat; O_NONBLOCK avoids waiting on a FIFO.
  int fd = open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool certo = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  Sha256 sha;
  std::vector<uint8_t> lote(1 << 18);
  tamanho = 0;
  while (certo) {
    ssize_t lidos = read(fd, lote.data(), lote.size());
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) certo = false;
    if (lidos <= 0) break;
    sha.atualiza(lote.data(), static_cast<size_t>(lidos));
    tamanho += static_cast<uint64_t>(lidos);
  }
  close(fd);
  // Set only after a read to the end; on failure tamanho may hold a partial count.
  if (certo) digest = sha.fim();
  return certo;
}

// The entry at caminho, or false when it cannot be read.
bool descrever(const fs::path& caminho, const std::string& relativo, EntradaDoInventario& e) {
  struct stat info;
  if (lstat(caminho.c_str(), &info) != 0) return false;
  e = {};
  e.caminho = relativo;
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
  e.modo = info.st_mode & 07777;
  if (S_ISREG(info.st_mode)) {
    e.tipo = 'a';
    return digerir(caminho, e.tamanho, e.conteudo);
  }
  if (S_ISDIR(info.st_mode)) {
    e.tipo = 'p';
  } else if (S_ISLNK(info.st_mode)) {
    e.tipo = 'l';
    e.modo = 0;  // not kept by the copy, nor by any link
    std::error_code erro;
    e.conteudo = fs::read_symlink(caminho, erro).native();
    if (erro) return false;
  } else {
    e.tipo = 'o';
  }
  return true;
}

// After this, a raw tab or line end in a line is only ever a separator. The backslash is doubled
// so that a name holding a real backslash and a "t" does not come back as a tab.
std::string escapar(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

bool desescapar(const std::string& s, std::string& r) {
  r.clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      r += s[i];
      continue;
    }
    // A backslash with nothing after it, or before a character escapar never writes, refuses the
    // whole field.
    if (++i == s.size()) return false;
    if (s[i] == '\\') r += '\\';
    else if (s[i] == 't') r += '\t';
    else if (s[i] == 'n') r += '\n';
    else return false;
  }
  return true;
}

// Digits are checked first because strtoull also takes blanks and signs and would turn "-1" into a
// huge number. Twenty digits is the length of the largest 64-bit value; a larger number of that
// length is caught by errno, which is why it is cleared before the call. In base 8, "0644" gives
// 420.
bool numero(const std::string& s, int base, uint64_t& n) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > (base == 8 ? '7' : '9')) return false;
  errno = 0;
  char* fim = nullptr;
  n = std::strtoull(s.c_str(), &fim, base);
  return errno == 0 && *fim == '\0';
}

}  // namespace

// On false, inventario holds only what was read so far, unsorted, and must not be used.
bool inventariar(const fs::path& pasta, Inventario& inventario, std::string& erro) {
  inventario.clear();
  std::error_code e;
  fs::recursive_directory_iterator it(pasta, fs::directory_options::none, e);
  for (; !e && it != fs::recursive_directory_iterator(); it.increment(e)) {
    EntradaDoInventario entrada;
    std::string relativo = it->path().lexically_relative(pasta).native();
    if (!descrever(it->path(), relativo, entrada)) {
      erro = u8(it->path()) + ": " + std::strerror(errno ? errno : EIO);
      return false;
    }
    if (entrada.tipo == 'l' || entrada.tipo == 'o') it.disable_recursion_pending();
    inventario.push_back(std::move(entrada));
  }
  if (e) {
    erro = u8(pasta) + ": " + e.message();
    return false;
  }
  // Plain byte order of the whole path, which lerTextoDoDiario demands of the lines it reads back.
  // A folder comes before its contents: "lib" before "lib/x".
  std::sort(inventario.begin(), inventario.end(),
            [](const EntradaDoInventario& a, const EntradaDoInventario& b) {
              return a.caminho < b.caminho;
            });
  return true;
}

std::string linhaDoInventario(const EntradaDoInventario& e) {
  char modo[16];
  std::snprintf(modo, sizeof modo, "%04o", e.modo);
  // A folder "lib" with mode 0755 gives "p", "0755", "0", an empty field and "lib", with tabs
  // between them.
  return std::string(1, e.tipo) + "\t" + modo + "\t" + std::to_string(e.tamanho) + "\t" +
         escapar(e.conteudo) + "\t" + escapar(e.caminho);
}

std::optional<EntradaDoInventario> lerLinhaDoInventario(const std::string& linha) {
  std::vector<std::string> campos;
  size_t inicio = 0;
  // Empty fields are kept, as a folder has no conteudo: its two neighbouring tabs still make up
  // the five fields.
  for (size_t fim; (fim = linha.find('\t', inicio)) != std::string::npos; inicio = fim + 1)
    campos.push_back(linha.substr(inicio, fim - inicio));
  campos.push_back(linha.substr(inicio));
  if (campos.size() != 5 || campos[0].size() != 1 ||
      std::string("aplo").find(campos[0][0]) == std::string::npos)
    return std::nullopt;
  EntradaDoInventario e;
  e.tipo = campos[0][0];
  uint64_t modo;
  if (!numero(campos[1], 8, modo) || modo > 07777 || !numero(campos[2], 10, e.tamanho) ||
      !desescapar(campos[3], e.conteudo) || !desescapar(campos[4], e.caminho) ||
      e.caminho.empty())
    return std::nullopt;
  e.modo = static_cast<unsigned>(modo);
  // The length of a SHA-256 written in hexadecimal.
  if (e.tipo == 'a' && e.conteudo.size() != 64) return std::nullopt;
  return e;
}

// Works in two passes: what is on the disk against the record, which finds extra, changed and
// unreadable entries, then the record against what was seen, which finds the missing ones.
std::vector<std::string> diferencasDoInventario(const Inventario& esperado, const fs::path& pasta) {
  std::vector<std::string> diferentes;
  // Points into esperado, which must stay unchanged while the map is in use.
  std::map<std::string, const EntradaDoInventario*> porCaminho;
  for (const EntradaDoInventario& e : esperado) porCaminho[e.caminho] = &e;
  // Walked here rather than through inventariar: an unreadable entry is
  // one difference among others, not the end of the check.
  std::error_code erro;
  fs::recursive_directory_iterator it(pasta, fs::directory_options::none, erro);
  std::map<std::string, bool> vistos;
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    std::string relativo = it->path().lexically_relative(pasta).native();
    EntradaDoInventario agora;
    bool lida = descrever(it->path(), relativo, agora);
    if (lida && (agora.tipo == 'l' || agora.tipo == 'o')) it.disable_recursion_pending();
    auto achada = porCaminho.find(relativo);
    // Marked even when it could not be read, so that the second pass does not name it again as
    // missing.
    vistos[relativo] = true;
    if (!lida || achada == porCaminho.end() || !(*achada->second == agora))
      diferentes.push_back(relativo);
  }
  // Also keeps the result from being empty when pasta cannot be opened and the record has no
  // entries.
  if (erro) diferentes.push_back(u8(pasta.filename()));  // not read whole
  // A missing folder is named once, not with each entry it held; parents
  // sort before their contents.
  std::set<fs::path> pastasQueFaltam;
  for (const EntradaDoInventario& e : esperado) {
    if (vistos.count(e.caminho)) continue;
    fs::path caminho(e.caminho);
    bool dentroDeOutra = false;
    // Climbs to the top of the relative path, where parent_path is empty. With "lib", "lib/x" and
    // "lib/x/y" all missing, only "lib" is reported.
    for (fs::path acima = caminho.parent_path(); !acima.empty() && !dentroDeOutra;
         acima = acima.parent_path())
      dentroDeOutra = pastasQueFaltam.count(acima) > 0;
    if (dentroDeOutra) continue;
    if (e.tipo == 'p') pastasQueFaltam.insert(caminho);
    diferentes.push_back(e.caminho);
  }
  // Needed because the missing paths were added after those of the first pass.
  std::sort(diferentes.begin(), diferentes.end());
  return diferentes;
}

std::string listaCurta(const std::vector<std::string>& nomes, size_t quantos) {
  std::string lista;
  // With seven names and quantos 5, five are listed and " e mais 2" follows.
  for (size_t i = 0; i < nomes.size() && i < quantos; i++) lista += (i ? ", " : "") + nomes[i];
  if (nomes.size() > quantos) lista += " e mais " + std::to_string(nomes.size() - quantos);
  return lista;
}
