#include "produtos/estado.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "comum/versao.h"
#include "comum/gravacao.h"
#include "comum/texto.h"
#include "produtos/pastas.h"

namespace fs = std::filesystem;

fs::path arquivoInstalacoes() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return fs::path(xdg) / "Quorbit" / "instalacoes.txt";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config" / "Quorbit" / "instalacoes.txt";
}

fs::path logDoUsuario() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "Quorbit" / "instalador.log";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return fs::path(home) / ".local" / "state" / "Quorbit" / "instalador.log";
}

namespace {

// Lines past this many bytes of the registry are not read: a huge file
// must not hold the chooser.
constexpr size_t LIMITE_DO_REGISTRO = 1 << 20;
constexpr size_t LIMITE_DO_MARCADOR = 4096;

// One line of the registry; false for a line that names no installation.
bool lerLinha(std::string linha, Registrada& i) {
  while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
  size_t tab = linha.find('\t');
  if (tab == std::string::npos || tab == 0 || tab + 1 == linha.size()) return false;
  i = {linha.substr(0, tab), fs::path(linha.substr(tab + 1))};
  return true;
}

// Past this size the registry is trimmed when a line is added: the lines
// whose folder no longer holds their product go, so that it stays well
// under what is read of it.
constexpr uintmax_t PODAR_O_REGISTRO = 256 * 1024;

// The folder still holds the product the line names: its marker says so,
// or, without one, its launcher is there.
bool aindaInstalada(const Registrada& r) {
  const Produto* p = acharProduto(r.id);
  if (!p) return false;
  std::string marcado = lerProdutoMarcado(Instalacao(r.pasta));
  if (!marcado.empty()) return marcado == r.id;
  std::error_code erro;
  return fs::exists(fs::symlink_status(r.pasta / p->script, erro));
}

// The registry written anew: every line kept byte for byte but those of
// `fora` (when given) and, with podar, those that name no installation
// any more, then `nova` on a line of its own. Only a regular file is
// copied, so a device in its place cannot fill the disk.
bool reescreverRegistro(const Registrada* fora, const std::string& nova, bool& mudou,
                        bool podar = false) {
  fs::path arquivo = arquivoInstalacoes();
  std::error_code erro;
  if (!nova.empty()) fs::create_directories(arquivo.parent_path(), erro);
  ArquivoNovo novo(arquivo);
  fs::path alvo = fora ? pastaCanonica(fora->pasta) : fs::path();
  mudou = !nova.empty();
  char ultimo = '\n';
  int fd = open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  FILE* f = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (!f && fd >= 0) close(fd);
  char* linha = nullptr;
  size_t capacidade = 0;
  ssize_t tamanho;
  Registrada i;
  while (f && (tamanho = getline(&linha, &capacidade, f)) > 0) {
    std::string texto(linha, static_cast<size_t>(tamanho));
    bool valida = lerLinha(texto, i);
    if ((fora && valida && i.id == fora->id && pastaCanonica(i.pasta) == alvo) ||
        (podar && (!valida || !aindaInstalada(i)))) {
      mudou = true;
      continue;
    }
    novo.escrever(texto);
    ultimo = texto.back();
  }
  bool lido = !f || !std::ferror(f);
  free(linha);
  if (f) std::fclose(f);
  if (!lido) return false;
  if (!mudou) return true;
  // A last line without its end would be glued to the new one.
  if (!nova.empty() && ultimo != '\n') novo.escrever("\n");
  novo.escrever(nova);
  return !novo.concluir();
}

}  // namespace

std::vector<Registrada> lerInstalacoes() {
  std::string texto = lerArquivo(arquivoInstalacoes(), LIMITE_DO_REGISTRO + 1);
  if (texto.size() > LIMITE_DO_REGISTRO) {
    // The line cut by the cap is one of those beyond it.
    texto.resize(LIMITE_DO_REGISTRO);
    texto.erase(texto.rfind('\n') + 1);
  }
  std::vector<Registrada> lista;
  Registrada i;
  for (size_t inicio = 0; inicio < texto.size();) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    if (lerLinha(texto.substr(inicio, fim - inicio), i)) lista.push_back(i);
    inicio = fim + 1;
  }
  return lista;
}

bool esquecerInstalacao(const Produto& p, const fs::path& raiz) {
  Registrada sai{p.id, raiz};
  bool mudou;
  return reescreverRegistro(&sai, "", mudou);
}

fs::path pastaCanonica(const fs::path& pasta) {
  std::error_code erro;
  // Absolute first: a relative path none of which exists stays relative otherwise.
  fs::path c = fs::weakly_canonical(fs::absolute(pasta, erro), erro);
  return c.empty() ? pasta : c;
}

void registrarInstalacao(const Produto& p, const fs::path& raiz) {
  fs::path nova = pastaCanonica(raiz);
  for (const Registrada& i : lerInstalacoes())
    if (i.id == p.id && pastaCanonica(i.pasta) == nova) return;
  bool mudou;
  std::error_code erro;
  uintmax_t tamanho = fs::file_size(arquivoInstalacoes(), erro);
  reescreverRegistro(nullptr, p.id + '\t' + u8(nova) + '\n', mudou,
                     !erro && tamanho > PODAR_O_REGISTRO);
}

std::string lerVersaoInstalada(const Instalacao& i, int numeros[3]) {
  std::string versao = aparado(lerArquivo(i.versao(), LIMITE_DO_MARCADOR));
  if (versaoValida(versao, numeros)) return versao;
  numeros[0] = numeros[1] = numeros[2] = 0;
  return "";
}

std::string textoDaVersao(const std::string& versaoInstalada) {
  return versaoInstalada.empty() ? "nenhuma" : versaoInstalada;
}

std::string lerProdutoMarcado(const Instalacao& i) {
  return aparado(lerArquivo(i.produto(), LIMITE_DO_MARCADOR));
}

std::vector<fs::path> pastasCandidatas(const Produto& p, const std::vector<Registrada>& registro) {
  std::vector<fs::path> candidatas = {pastaPadraoDe(p)};
  for (const Registrada& r : registro)
    if (r.id == p.id) candidatas.push_back(r.pasta);
  std::set<fs::path> vistas;
  std::vector<fs::path> unicas;
  for (const fs::path& c : candidatas)
    if (vistas.insert(pastaCanonica(c)).second) unicas.push_back(c);
  return unicas;
}

std::vector<Achada> instalacoesDe(const Produto& p, const std::vector<Registrada>& registro) {
  std::vector<Achada> achadas;
  for (const fs::path& pasta : pastasCandidatas(p, registro)) {
    Instalacao i(pasta);
    int numeros[3];
    std::string versao = lerVersaoInstalada(i, numeros);
    if (versao.empty()) continue;
    std::string marcado = lerProdutoMarcado(i);
    if (!marcado.empty() && marcado != p.id) continue;
    achadas.push_back({pasta, versao});
  }
  return achadas;
}

bool semRegistro(const std::string& versaoInstalada, const fs::path& raiz, const Produto& p) {
  if (!versaoInstalada.empty()) return false;
  std::error_code erro;
  // A new installation that died half-way is finished as one.
  if (fs::exists(fs::symlink_status(Instalacao(raiz).instalacaoEmAndamento(), erro))) return false;
  return fs::exists(fs::symlink_status(raiz / p.script, erro));
}

bool gravarMarcadores(const Instalacao& i, const std::string& versao, const Produto& p) {
  std::error_code erro;
  fs::create_directories(i.pasta, erro);
  bool gravada = !gravarArquivo(i.versao(), versao + "\n");
  gravarArquivo(i.produto(), p.id + "\n");
  return gravada;
}
