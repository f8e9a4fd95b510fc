#include "transacao/aplicacao.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <vector>

#include "comum/apagar.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/modos.h"
#include "transacao/substituicao.h"

namespace fs = std::filesystem;

namespace {

const auto NAO_ABRE_SEM_PERMISSAO = fs::directory_options::skip_permission_denied;

// Every entry of the package, protected folders included: the bar's 100%.
int contarEntradas(const fs::path& pasta) {
  int total = 0;
  std::error_code erro;
  fs::recursive_directory_iterator it(pasta, NAO_ABRE_SEM_PERMISSAO, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) total++;
  return total;
}

// Walks that must see everything: a folder that cannot be read is an error.
const auto TUDO = fs::directory_options::none;

// Every entry under pasta, relative to it; false when part of it could not be read.
bool listarTudo(const fs::path& pasta, std::set<fs::path>& entradas) {
  std::error_code erro;
  fs::recursive_directory_iterator it(pasta, TUDO, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro))
    entradas.insert(it->path().lexically_relative(pasta));
  return !erro;
}

// What the failed version added under the unprotected top of raiz goes
// away; returns how many could not be removed.
int removerAcrescimos(const fs::path& raiz, const std::set<fs::path>& daCopia, const Produto& p) {
  int restos = 0;
  std::error_code erro;
  fs::recursive_directory_iterator it(raiz, TUDO, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    fs::path relativo = it->path().lexically_relative(raiz);
    if (it.depth() == 0 && pastaProtegida(u8(relativo), p)) {
      it.disable_recursion_pending();
      continue;
    }
    if (daCopia.count(relativo)) continue;
    it.disable_recursion_pending();
    std::error_code e;
    apagarTudo(it->path(), e);
    if (e) restos++;
  }
  return restos + (erro ? 1 : 0);
}

// The same file under two names (a second link).
bool mesmoArquivo(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One entry of the copy back in place; true when it is there as it was,
// checked against the copy (a folder, once it has its final mode). A file
// still shared with the copy (the update stopped before replacing it) gets
// bytes of its own: a write into the installed file must never reach the
// copy.
bool voltarEntrada(const fs::path& origem, const fs::path& destino, PastasAbertas& pastas) {
  std::error_code erro;
  fs::file_status antes = fs::symlink_status(origem, erro);
  // A folder is opened even when it is as it was: its contents may not be.
  if (!fs::is_directory(antes) && !mesmoArquivo(origem, destino) && mesmaEntrada(origem, destino))
    return true;
  fs::file_status agora = fs::symlink_status(destino, erro);
  if (fs::exists(agora) && agora.type() != antes.type()) fs::remove(destino, erro);
  erro.clear();
  substituirEntrada(origem, destino, pastas, erro);
  return !erro && (fs::is_directory(antes) || mesmaEntrada(origem, destino));
}

}  // namespace

Aplicacao aplicarPacote(Face& face, const fs::path& pastaDoPacote, const fs::path& raiz,
                        const Produto& p, const std::string& versaoPublicada) {
  const std::string texto = "Instalando o " + p.nome + " " + versaoPublicada + "...";
  face.diz("Instalando", texto, 0);
  int total = contarEntradas(pastaDoPacote);
  int processados = 0;

  Aplicacao a;
  PastasAbertas pastas;
  std::error_code erroDoPasseio;
  fs::recursive_directory_iterator it(pastaDoPacote, TUDO, erroDoPasseio);
  for (; it != fs::recursive_directory_iterator(); it.increment(erroDoPasseio)) {
    if (++processados % 40 == 0 && total != 0)
      face.andamento("Instalando", texto, static_cast<double>(processados) / total);

    fs::path relativo = it->path().lexically_relative(pastaDoPacote);
    if (pastaProtegida(u8(*relativo.begin()), p)) {
      it.disable_recursion_pending();
      continue;
    }
    fs::path destino = raiz / relativo;
    // Signals are looked at between two files only: none is left half done.
    if ((a.sinal = SinaisAdiados::recebido()) != 0) {
      if (a.falhas++ == 0) a.primeiraFalha = u8(destino) + ": " + strsignal(a.sinal);
      break;
    }
    std::error_code erro;
    bool existia = fs::exists(fs::symlink_status(destino, erro));
    erro.clear();
    substituirEntrada(it->path(), destino, pastas, erro, true);
    if (!erro) {
      a.instalados++;
      if (!existia) a.criados.push_back(destino);
      continue;
    }
    if (a.falhas == 0) a.primeiraFalha = u8(destino) + ": " + erro.message();
    a.falhas++;
  }
  // The walk stopped: the rest was not installed.
  if (erroDoPasseio && a.falhas++ == 0)
    a.primeiraFalha = u8(pastaDoPacote) + ": " + erroDoPasseio.message();
  pastas.fechar();
  return a;
}

int voltarVersaoAnterior(Face& face, const fs::path& copiaDoPrograma, const fs::path& raiz,
                         const Produto& p) {
  face.diz("Voltando", "Voltando a versão anterior do " + p.nome + "...", -1);
  // Nothing in raiz is judged by a copy that could not be read whole.
  std::set<fs::path> daCopia;
  int naoVoltaram = listarTudo(copiaDoPrograma, daCopia) ? removerAcrescimos(raiz, daCopia, p) : 1;
  PastasAbertas pastas;
  std::vector<fs::path> pastasVoltadas;
  for (const fs::path& relativo : daCopia) {  // parents sort before their contents
    if (!voltarEntrada(copiaDoPrograma / relativo, raiz / relativo, pastas))
      naoVoltaram++;
    else if (std::error_code e; fs::is_directory(fs::symlink_status(copiaDoPrograma / relativo, e)))
      pastasVoltadas.push_back(relativo);
  }
  pastas.fechar();
  for (const fs::path& relativo : pastasVoltadas)
    if (!mesmaEntrada(copiaDoPrograma / relativo, raiz / relativo)) naoVoltaram++;
  face.registrar(naoVoltaram == 0 ? "versão anterior restaurada"
                             : std::to_string(naoVoltaram) + " arquivo(s) não voltaram");
  return naoVoltaram;
}

void desfazerInstalacaoNova(const Aplicacao& a) {
  for (auto it = a.criados.rbegin(); it != a.criados.rend(); ++it) {  // contents before folders
    std::error_code ignorado;
    fs::remove(*it, ignorado);
  }
}

std::string textoDaFalha(int falhas, const std::string& primeiraFalha,
                         std::optional<int> naoVoltaram, const Produto& p,
                         const fs::path& copiaDosDados, const fs::path& copiaDoPrograma,
                         const std::string& versaoRegistrada) {
  std::string texto = std::to_string(falhas) +
                      " arquivo(s) não puderam ser copiados. O primeiro:\n  " + primeiraFalha +
                      "\n\n";
  if (naoVoltaram && *naoVoltaram == 0)
    texto += "A versão anterior foi restaurada: o " + p.nome + " continua como estava.\n";
  else if (naoVoltaram)
    texto += "ATENÇÃO: " + std::to_string(*naoVoltaram) +
             " arquivo(s) não voltaram. A cópia do programa anterior está em:\n  " +
             u8(copiaDoPrograma) + "\nFale com o suporte da Quorbit.\n";
  texto += "Feche o " + p.nome + " e rode este instalador de novo.\n";
  if (!p.dados.empty())
    texto += "Seus dados (" + p.dadosTexto + ") estão intactos (e há uma cópia em " +
             u8(copiaDosDados) + "); ";
  return texto + "a versão registrada continua " + versaoRegistrada + ".";
}

int relatarFalhaDaInstalacao(Face& face, int falhas, const std::string& primeiraFalha,
                             std::optional<int> naoVoltaram, const Produto& p,
                             const fs::path& copiaDosDados, const fs::path& copiaDoPrograma,
                             const std::string& versaoRegistrada, bool interrompida) {
  return face.relatarAtencao(textoDaFalha(falhas, primeiraFalha, naoVoltaram, p, copiaDosDados,
                                          copiaDoPrograma, versaoRegistrada),
                             interrompida);
}
