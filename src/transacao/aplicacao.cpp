#include "transacao/aplicacao.h"

#include <iostream>

#include "comum/console.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "tela/tela.h"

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

// A link is recreated with the same target text, never followed.
void instalarLink(const fs::path& origem, const fs::path& destino, std::error_code& erro) {
  std::error_code ignorado;
  if (fs::exists(fs::symlink_status(destino, ignorado))) fs::remove(destino, ignorado);
  fs::path alvo = fs::read_symlink(origem, erro);
  if (!erro) fs::create_symlink(alvo, destino, erro);
}

// The old file goes first (it may be read-only), then the new one is copied.
void instalarArquivo(const fs::path& origem, const fs::path& destino, std::error_code& erro) {
  fs::create_directories(destino.parent_path(), erro);
  erro.clear();  // a missing parent makes the copy fail, which is reported
  std::error_code ignorado;
  if (fs::exists(fs::symlink_status(destino, ignorado))) fs::remove(destino, erro);
  if (erro) return;
  fs::copy_file(origem, destino, erro);
  if (erro) return;
  fs::permissions(destino, fs::status(origem, ignorado).permissions(), fs::perm_options::replace,
                  ignorado);
}

void instalarEntrada(const fs::directory_entry& entrada, const fs::path& destino,
                     std::error_code& erro) {
  std::error_code ignorado;
  if (entrada.is_symlink(ignorado))
    instalarLink(entrada.path(), destino, erro);
  else if (entrada.is_directory(ignorado))
    fs::create_directories(destino, erro);
  else
    instalarArquivo(entrada.path(), destino, erro);
}

}  // namespace

Aplicacao aplicarPacote(const fs::path& pastaDoPacote, const fs::path& raiz, const Produto& p,
                        const std::string& versaoPublicada) {
  const std::string texto = "Instalando o " + p.nome + " " + versaoPublicada + "...";
  diz("Instalando", texto, 0);
  bool tela = aberta();
  int total = tela ? contarEntradas(pastaDoPacote) : 0;
  int processados = 0;

  Aplicacao a;
  std::error_code erroDoPasseio;
  fs::recursive_directory_iterator it(pastaDoPacote, NAO_ABRE_SEM_PERMISSAO, erroDoPasseio);
  for (; it != fs::recursive_directory_iterator(); it.increment(erroDoPasseio)) {
    if (tela && ++processados % 40 == 0 && total != 0)
      diz("Instalando", texto, static_cast<double>(processados) / total);

    fs::path relativo = it->path().lexically_relative(pastaDoPacote);
    if (pastaProtegida(u8(*relativo.begin()), p)) {
      it.disable_recursion_pending();
      continue;
    }
    fs::path destino = raiz / relativo;
    std::error_code erro;
    instalarEntrada(*it, destino, erro);
    if (!erro) {
      a.instalados++;
      continue;
    }
    if (a.falhas == 0) a.primeiraFalha = u8(destino) + ": " + erro.message();
    a.falhas++;
  }
  if (erroDoPasseio) a.falhas++;  // the walk stopped: the rest was not installed
  return a;
}

int voltarVersaoAnterior(const fs::path& copiaDoPrograma, const fs::path& raiz, const Produto& p) {
  diz("Voltando", "Voltando a versão anterior do " + p.nome + "...", -1);
  int naoVoltaram = 0;
  std::error_code erroDoPasseio;
  fs::recursive_directory_iterator it(copiaDoPrograma, NAO_ABRE_SEM_PERMISSAO, erroDoPasseio);
  for (; it != fs::recursive_directory_iterator(); it.increment(erroDoPasseio)) {
    fs::path destino = raiz / it->path().lexically_relative(copiaDoPrograma);
    std::error_code erro;
    if (it->is_directory(erro)) {
      std::error_code ignorado;
      fs::create_directories(destino, ignorado);
      continue;
    }
    std::error_code ignorado;
    if (fs::exists(fs::symlink_status(destino, ignorado))) fs::remove(destino, erro);
    if (erro) {
      naoVoltaram++;
      continue;
    }
    if (it->is_symlink(ignorado))
      fs::create_symlink(fs::read_symlink(it->path(), ignorado), destino, erro);
    else
      fs::copy_file(it->path(), destino, erro);
    if (erro) naoVoltaram++;
  }
  if (erroDoPasseio) naoVoltaram++;
  registrar(naoVoltaram == 0 ? "versão anterior restaurada"
                             : std::to_string(naoVoltaram) + " arquivo(s) não voltaram");
  return naoVoltaram;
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

int relatarFalhaDaInstalacao(int falhas, const std::string& primeiraFalha,
                             std::optional<int> naoVoltaram, const Produto& p,
                             const fs::path& copiaDosDados, const fs::path& copiaDoPrograma,
                             const std::string& versaoRegistrada) {
  std::string texto = textoDaFalha(falhas, primeiraFalha, naoVoltaram, p, copiaDosDados,
                                   copiaDoPrograma, versaoRegistrada);
  bool tela = aberta();
  if (tela) {
    Tela::aviso(cabecalho(), "Atenção", texto, "Fechar");
    Tela::terminar();
  }
  std::cerr << "\nATENÇÃO: " << texto << "\n" << std::flush;
  return tela ? 2 : sair(2);
}
