#include "transacao/conclusao.h"

#include <cstdlib>
#include <vector>

#include "comum/gravacao.h"
#include "comum/processos.h"
#include "comum/texto.h"
#include "produtos/estado.h"
#include "produtos/pastas.h"

namespace fs = std::filesystem;

namespace {

// A string value of a desktop entry: only backslash and line feed need escapes.
std::string valorDeTexto(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
}

// The value as written by valorDeTexto, read back.
std::string textoDoValor(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == 'n'))
      r += s[++i] == 'n' ? '\n' : '\\';
    else
      r += s[i];
  }
  return r;
}

// The folder a shortcut starts the product in (its "Path="), or empty.
// Ours are small: only their start is read.
fs::path pastaDoAtalho(const fs::path& arquivo) {
  std::string texto = "\n" + lerArquivo(arquivo, 65536);
  size_t inicio = texto.find("\nPath=");
  if (inicio == std::string::npos) return {};
  inicio += 6;
  size_t fim = texto.find('\n', inicio);
  if (fim == std::string::npos) fim = texto.size();
  return textoDoValor(texto.substr(inicio, fim - inicio));
}

// One quoted argument of "Exec": the characters the shell-like parser
// reserves get a backslash, and "%" would start a field code.
std::string argumentoDeExec(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      r += std::string("\\") + c;
    else if (c == '%')
      r += "%%";
    else
      r += c;
  }
  return "\"" + r + "\"";
}

// True when the shortcut is in place. Replaced whole, so a link standing
// in its place is replaced and whatever it points to is left alone.
bool escreverAtalho(const fs::path& pasta, const std::string& nome, const std::string& texto) {
  std::error_code erro;
  fs::create_directories(pasta, erro);
  fs::path arquivo = pasta / nome;
  ArquivoNovo novo(arquivo);
  novo.escrever(texto);
  novo.mudarModo(0744);
  if (novo.concluir()) return false;
  rodar({"gio", "set", u8(arquivo), "metadata::trusted", "true"}, true);
  return true;
}

// The folders that get a shortcut: the applications menu and, when it is
// a folder of its own, the desktop that "xdg-user-dir" names.
std::vector<fs::path> pastasDeAtalhos(const std::string& home) {
  std::vector<fs::path> pastas = {fs::path(home) / ".local/share/applications"};
  std::string desktop = primeiraLinhaDe({"xdg-user-dir", "DESKTOP"});
  std::error_code erro;
  if (!desktop.empty() && desktop != home && fs::is_directory(desktop, erro))
    pastas.push_back(desktop);
  return pastas;
}

}  // namespace

void guardarInstalador(Face& face, const fs::path& executavel, const Instalacao& i) {
  std::error_code erro;
  fs::create_directories(i.pasta, erro);
  fs::path destino = i.programa();
  std::error_code ignorado;
  if (fs::exists(fs::symlink_status(destino, ignorado))) fs::remove(destino, erro);
  fs::copy_file(executavel, destino, erro);
  if (erro) {
    face.alertar("Aviso: não consegui guardar o instalador em " + u8(destino) + ": " + erro.message());
    return;
  }
  fs::permissions(destino, fs::perms(0755), fs::perm_options::replace, ignorado);
}

std::string textoDoAtalho(const Produto& p, const fs::path& raiz, bool comIcone) {
  std::string texto = "[Desktop Entry]\nType=Application\nName=" + p.nome +
                      "\nComment=" + p.descricao +
                      "\nExec=" + valorDeTexto(argumentoDeExec(u8(raiz / p.script))) +
                      "\nPath=" + valorDeTexto(u8(raiz)) + "\nTerminal=false\nCategories=Office;\n";
  if (comIcone) texto += "Icon=" + valorDeTexto(u8(raiz / "icone.png")) + "\n";
  return texto;
}

void criarAtalhos(const Face& face, const Produto& p, const fs::path& raiz) {
  std::error_code erro;
  const char* home = std::getenv("HOME");
  if (!home || !fs::exists(raiz / p.script, erro)) return;
  // A shortcut is opened from anywhere: its paths must not depend on where we ran.
  fs::path sistema = pastaAbsoluta(raiz);
  std::string texto = textoDoAtalho(p, sistema, fs::exists(sistema / "icone.png", erro));
  int feitos = 0;
  for (const fs::path& pasta : pastasDeAtalhos(home))
    if (escreverAtalho(pasta, "quorbit-" + p.id + ".desktop", texto)) feitos++;
  face.registrar("atalhos (Linux): " + std::to_string(feitos));
}

void removerAtalhos(const Produto& p, const fs::path& raiz, std::vector<std::string>& falhas) {
  const char* home = std::getenv("HOME");
  if (!home) return;
  fs::path sistema = pastaCanonica(raiz);
  for (const fs::path& pasta : pastasDeAtalhos(home)) {
    fs::path arquivo = pasta / ("quorbit-" + p.id + ".desktop");
    fs::path destino = pastaDoAtalho(arquivo);
    // The same name may belong to another installation of the product.
    if (destino.empty() || pastaCanonica(destino) != sistema) continue;
    std::error_code erro;
    fs::remove(arquivo, erro);
    if (erro) falhas.push_back(u8(arquivo) + " (" + erro.message() + ")");
  }
}
