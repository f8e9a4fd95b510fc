#include "produtos/estado.h"

#include <cstdlib>
#include <fstream>

#include "canal/versao.h"
#include "comum/console.h"
#include "comum/texto.h"

namespace fs = std::filesystem;

fs::path arquivoInstalacoes() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return fs::path(xdg) / "Quorbit" / "instalacoes.txt";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config" / "Quorbit" / "instalacoes.txt";
}

namespace {

// One line of the registry; false for a line that names no installation.
bool lerLinha(std::string linha, Instalacao& i) {
  while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
  size_t tab = linha.find('\t');
  if (tab == std::string::npos || tab == 0 || tab + 1 == linha.size()) return false;
  i = {linha.substr(0, tab), fs::path(linha.substr(tab + 1))};
  return true;
}

}  // namespace

std::vector<Instalacao> lerInstalacoes() {
  std::vector<Instalacao> lista;
  std::ifstream f(arquivoInstalacoes(), std::ios::binary);
  std::string linha;
  Instalacao i;
  while (f && std::getline(f, linha))
    if (lerLinha(linha, i)) lista.push_back(i);
  return lista;
}

bool esquecerInstalacao(const Produto& p, const fs::path& raiz) {
  fs::path arquivo = arquivoInstalacoes();
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) return true;
  fs::path alvo = pastaCanonica(raiz);
  std::string resto, linha;
  bool achou = false;
  Instalacao i;
  while (std::getline(f, linha)) {
    if (lerLinha(linha, i) && i.id == p.id && pastaCanonica(i.pasta) == alvo) {
      achou = true;
      continue;
    }
    // Every other line stays byte for byte, a last one without LF included.
    resto += linha;
    if (!f.eof()) resto += '\n';
  }
  f.close();
  if (!achou) return true;
  // Written aside and renamed: a failed write never leaves half a registry.
  fs::path novo = arquivo;
  novo += ".novo";
  std::ofstream o(novo, std::ios::trunc | std::ios::binary);
  o << resto;
  o.close();
  std::error_code erro;
  if (o) fs::rename(novo, arquivo, erro);
  if (!o || erro) {
    fs::remove(novo, erro);
    return false;
  }
  return !erro;
}

fs::path pastaCanonica(const fs::path& pasta) {
  std::error_code erro;
  // Absolute first: a relative path none of which exists stays relative otherwise.
  fs::path c = fs::weakly_canonical(fs::absolute(pasta, erro), erro);
  return c.empty() ? pasta : c;
}

void registrarInstalacao(const Produto& p, const fs::path& raiz) {
  fs::path nova = pastaCanonica(raiz);
  for (const Instalacao& i : lerInstalacoes())
    if (i.id == p.id && pastaCanonica(i.pasta) == nova) return;
  fs::path arquivo = arquivoInstalacoes();
  std::error_code erro;
  fs::create_directories(arquivo.parent_path(), erro);
  std::ofstream f(arquivo, std::ios::app | std::ios::binary);
  if (f) f << p.id << '\t' << u8(nova) << '\n';
}

std::string lerVersaoInstalada(const fs::path& pastaDoInstalador, int numeros[3]) {
  std::string versao = aparado(lerArquivo(pastaDoInstalador / "versao.txt"));
  if (versaoValida(versao, numeros)) return versao;
  numeros[0] = numeros[1] = numeros[2] = 0;
  return "nenhuma";
}

std::string lerProdutoMarcado(const fs::path& pastaDoInstalador) {
  return aparado(lerArquivo(pastaDoInstalador / "produto.txt"));
}

bool semRegistro(const std::string& versaoInstalada, const fs::path& raiz, const Produto& p) {
  if (versaoInstalada != "nenhuma") return false;
  std::error_code erro;
  return fs::exists(fs::symlink_status(raiz / p.script, erro));
}

void gravarMarcadores(const fs::path& pastaDoInstalador, const std::string& versao,
                      const Produto& p) {
  std::error_code erro;
  fs::create_directories(pastaDoInstalador, erro);
  std::ofstream v(pastaDoInstalador / "versao.txt", std::ios::trunc | std::ios::binary);
  v << versao << '\n';
  v.close();
  if (!v) alertar("Aviso: não consegui gravar versao.txt.");
  std::ofstream(pastaDoInstalador / "produto.txt", std::ios::trunc | std::ios::binary) << p.id << '\n';
}
