/*
 * Checks a program folder before packing, starting from the folder acharPastaDoPacote picks, which
 * may be a subfolder of the one given. Protected names at the first level and a missing, irregular
 * or non-executable launcher make the result false; a lone wrapping folder or a missing icon only
 * prints a warning. The checks do not stop at the first problem, so one run can report several.
 */
#include "arvore.h"

#include <filesystem>

#include "comum/texto.h"
#include "mensagens.h"
#include "produtos/pastas.h"
#include "transacao/preparo.h"

namespace fs = std::filesystem;

namespace {

std::string nomesProtegidos(const Produto& produto) {
  if (produto.dados.empty()) return "\"instalador\" nem \"copias\"";
  return "\"instalador\", \"copias\" nem as pastas de dados (" + produto.dadosTexto + ")";
}

// Looks at the first level only and keeps going after a hit, so each protected name found gets its
// own message.
bool semProtegidas(const fs::path& conteudo, const Produto& produto) {
  bool ok = true;
  std::error_code e;
  for (fs::directory_iterator it(conteudo, e); !e && it != fs::directory_iterator();
       it.increment(e)) {
    std::string nome = u8(it->path().filename());
    if (pastaProtegida(nome, produto))
      ok = erro("a pasta do programa tem \"" + nome + "\" no primeiro nível, e o instalador nunca " +
                "instala " + nomesProtegidos(produto) + ": tire \"" + nome + "\" da pasta.");
  }
  return ok;
}

bool lancadorExecutavel(const fs::path& conteudo, const Produto& produto) {
  std::error_code e;
  fs::path lancador = conteudo / produto.script;
  // status follows symbolic links, so a link is judged by its target; a dangling one counts as
  // missing.
  fs::file_status s = fs::status(lancador, e);
  if (!fs::exists(s))
    return erro("falta o lançador " + produto.script + " em " + u8(conteudo) +
                ": os clientes não conseguiriam abrir o " + produto.nome + ".");
  if (!fs::is_regular_file(s))
    return erro("o lançador " + u8(lancador) + " não é um arquivo.");
  // The customer owns the unpacked files: the owner's bit is the one that counts.
  if ((s.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return erro("o lançador " + u8(lancador) + " não é executável (use chmod +x).");
  return true;
}

}  // namespace

bool arvoreInstalavel(const std::string& pasta, const Produto& produto) {
  fs::path conteudo = acharPastaDoPacote(pasta);
  if (conteudo.empty()) return erro("a pasta do programa está vazia: " + pasta);
  if (conteudo != fs::path(pasta)) {
    std::string unica = u8(conteudo.filename());
    aviso("a pasta " + pasta + " só tem a pasta \"" + unica +
          "\": o instalador instala o que está dentro dela, sem \"" + unica +
          "/\" nos caminhos.");
  }
  bool ok = semProtegidas(conteudo, produto);
  // The call stands left of && so the launcher is checked even when ok is already false.
  ok = lancadorExecutavel(conteudo, produto) && ok;
  std::error_code e;
  if (!fs::exists(conteudo / "icone.png", e))
    aviso("falta icone.png em " + u8(conteudo) + ": o atalho na área de trabalho ficará sem ícone.");
  return ok;
}
