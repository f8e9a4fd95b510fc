#include "transacao/copias.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>

#include "comum/console.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/modos.h"
#include "transacao/preparo.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes and permission bits into a new file. Written by hand so
// that a failure carries the system's own reason (a full disk says so).
void copiarArquivo(const fs::path& origem, const fs::path& destino, std::error_code& erro) {
  // Non-blocking: a FIFO must fail, not hang the copy.
  int de = open(origem.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (de >= 0 && (fstat(de, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(de);
    de = -1;
    errno = ENOTSUP;
  }
  int para = de < 0 ? -1
                    : open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
  bool certo = para >= 0;
  char pedaco[65536];
  while (certo) {
    ssize_t lidos = read(de, pedaco, sizeof pedaco);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos <= 0) {
      certo = lidos == 0;
      break;
    }
    for (ssize_t escritos = 0, n; certo && escritos < lidos; escritos += n) {
      n = write(para, pedaco + escritos, static_cast<size_t>(lidos - escritos));
      if (n < 0 && errno == EINTR) n = 0;
      else if (n < 0) certo = false;
    }
  }
  if (certo) certo = fchmod(para, info.st_mode & 07777) == 0;
  if (!certo) erro = {errno, std::generic_category()};
  if (para >= 0 && close(para) != 0 && certo) erro = {errno, std::generic_category()};
  if (de >= 0) close(de);
}

// A copy of a tree as it is: links stay links, files keep their bits, and
// each folder gets its own mode once it is full (a read-only folder too).
void copiarComoEsta(const fs::path& origem, const fs::path& destino, std::error_code& erro) {
  std::error_code ignorado;
  fs::file_status tipo = fs::symlink_status(origem, ignorado);
  if (fs::is_symlink(tipo)) return fs::copy_symlink(origem, destino, erro);
  if (!fs::is_directory(tipo)) return copiarArquivo(origem, destino, erro);
  PastasAbertas pastas;
  fs::create_directory(destino, erro);
  if (erro) return;
  pastas.abrir(destino, fs::status(origem, ignorado).permissions(), erro);
  fs::recursive_directory_iterator it(origem, fs::directory_options::skip_permission_denied, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    fs::path alvo = destino / it->path().lexically_relative(origem);
    if (it->is_symlink(erro)) {
      fs::copy_symlink(it->path(), alvo, erro);
    } else if (it->is_directory(erro)) {
      fs::create_directory(alvo, erro);
      if (!erro) pastas.abrir(alvo, it->status(erro).permissions(), erro);
    } else if (!erro) {
      copiarArquivo(it->path(), alvo, erro);
    }
    if (erro) break;  // increment would clear it
  }
  pastas.fechar();
}

// The entries directly inside raiz. A folder that cannot be opened has none;
// an error half-way through is thrown to the step's guard.
std::vector<fs::directory_entry> entradasDe(const fs::path& raiz) {
  std::vector<fs::directory_entry> entradas;
  std::error_code erro;
  fs::directory_iterator it(raiz, erro);
  if (erro) return entradas;
  for (; it != fs::directory_iterator(); ++it) entradas.push_back(*it);
  return entradas;
}

void copiarPastaDeDados(const fs::directory_entry& entrada, const fs::path& copiaDosDados) {
  std::string nome = u8(entrada.path().filename());
  fs::path destino = copiaDosDados / entrada.path().filename();
  std::error_code erro;
  fs::path origem = entrada.path();
  if (entrada.is_symlink()) {
    // A copy of the link alone would keep nothing if the data were lost.
    origem = fs::canonical(entrada.path());
    registrar(nome + " é um link para " + u8(origem) + ": a cópia guarda os dados de lá");
  }
  std::error_code ignorado;
  fs::create_directories(copiaDosDados, erro);
  copiarComoEsta(origem, destino, erro);
  if (erro) {
    std::string motivo = erro.message();
    // A half copy (a full disk) must not pass for a whole one, nor keep the disk full.
    fs::remove_all(copiaDosDados, ignorado);
    throw std::runtime_error("não consegui copiar " + u8(entrada.path()) + " para " +
                             u8(copiaDosDados) + ": " + motivo + "; a cópia incompleta foi apagada");
  }
  Medida fonte = medir(origem);
  Medida copia = medir(destino);
  if (fonte.arquivos != copia.arquivos || fonte.bytes != copia.bytes)
    throw std::runtime_error("a cópia de " + nome + " não confere (" +
                             std::to_string(copia.arquivos) + " de " +
                             std::to_string(fonte.arquivos) + " arquivos, " + mb(copia.bytes) +
                             " de " + mb(fonte.bytes) + ")");
  registrar("cópia de " + nome + ": " + std::to_string(fonte.arquivos) + " arquivos, " +
            mb(fonte.bytes) + " -> " + u8(copiaDosDados));
}

// True when at least one data folder was copied.
bool copiarTodosOsDados(const fs::path& raiz, const Produto& p, const fs::path& copiaDosDados) {
  bool copiou = false;
  for (const std::string& dado : p.dados) {
    std::string procurado = minusculas(dado);
    for (const fs::directory_entry& entrada : entradasDe(raiz)) {
      if (minusculas(u8(entrada.path().filename())) != procurado) continue;
      if (!entrada.is_directory()) continue;  // throws when the type cannot be read
      copiarPastaDeDados(entrada, copiaDosDados);
      copiou = true;
    }
  }
  return copiou;
}

void copiarTodoOPrograma(const fs::path& raiz, const Produto& p, const fs::path& copiaDoPrograma) {
  std::error_code erro;
  fs::remove_all(copiaDoPrograma, erro);
  if (!erro) fs::create_directories(copiaDoPrograma, erro);
  if (erro)
    throw std::runtime_error("não consegui criar " + u8(copiaDoPrograma) + ": " + erro.message());
  for (const fs::directory_entry& entrada : entradasDe(raiz)) {
    if (pastaProtegida(u8(entrada.path().filename()), p)) continue;
    copiarComoEsta(entrada.path(), copiaDoPrograma / entrada.path().filename(), erro);
    if (erro) {
      std::string motivo = erro.message();
      std::error_code ignorado;
      fs::remove_all(copiaDoPrograma, ignorado);
      throw std::runtime_error("não consegui guardar " + u8(entrada.path()) + ": " + motivo +
                               "; a cópia incompleta foi apagada");
    }
  }
  registrar("programa anterior guardado em " + u8(copiaDoPrograma) + " (" +
            mb(medir(copiaDoPrograma).bytes) + ")");
}

}  // namespace

Copias nomearCopias(const fs::path& raiz, std::time_t agora) {
  std::tm local{};
  localtime_r(&agora, &local);
  char carimbo[32];
  std::strftime(carimbo, sizeof carimbo, "%Y%m%d-%H%M%S", &local);
  fs::path copias = raiz / "copias";
  // Two runs in the same second each get a folder of their own.
  fs::path dosDados = copias / ("antes-da-atualizacao-" + std::string(carimbo));
  std::error_code erro;
  for (int n = 2; fs::exists(fs::symlink_status(dosDados, erro)); n++)
    dosDados = copias / ("antes-da-atualizacao-" + std::string(carimbo) + "-" + std::to_string(n));
  return {dosDados, copias / "programa-anterior"};
}

int copiarDados(const fs::path& raiz, const Produto& p, const fs::path& copiaDosDados) {
  if (p.dados.empty()) return CONTINUA;
  try {
    diz("Cópia de segurança", "Guardando uma cópia dos dados (" + p.dadosTexto + ")...", -1);
    apagarSeInterrompido(copiaDosDados);
    bool copiou = copiarTodosOsDados(raiz, p, copiaDosDados);
    esquecerSeInterrompido(copiaDosDados);
    if (copiou && !aberta())
      std::cout << "Cópia de segurança dos dados: " << u8(copiaDosDados) << "\n";
  } catch (const std::exception& e) {
    esquecerSeInterrompido(copiaDosDados);
    return falha(std::string("cópia de segurança dos dados: ") + e.what());
  }
  return CONTINUA;
}

int copiarPrograma(const fs::path& raiz, const Produto& p, bool instalacaoNova,
                   const fs::path& copiaDoPrograma) {
  if (instalacaoNova) return CONTINUA;
  try {
    diz("Cópia de segurança",
        "Guardando uma cópia do programa atual (para voltar, se algo falhar)...", -1);
    copiarTodoOPrograma(raiz, p, copiaDoPrograma);
  } catch (const std::exception& e) {
    return falha(std::string("cópia do programa atual: ") + e.what());
  }
  return CONTINUA;
}
