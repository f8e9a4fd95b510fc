// publicar: the maker's tool. Makes the signing key pair and publishes
// signed packages in the layout the installer reads.
#include <sodium.h>

#include <iostream>
#include <string>

#include "chave.h"
#include "conferir.h"
#include "mensagens.h"
#include "pacote.h"

namespace {

// Printed by --ajuda. The product names are typed out here, while conferir's unknown-product
// message builds its list with nomesDosProdutos(), so a change in the catalogue must be repeated
// in this text by hand.
const char* const USO =
    "Uso: publicar chave PASTA [--sem-senha | --senha-arquivo ARQUIVO | --senha-ambiente "
    "VARIAVEL]\n"
    "     publicar pacote PASTA --produto NOME --versao VERSAO --url ENDERECO --site PASTA\n"
    "                     --chave PASTA [--notas ARQUIVO] [--substituir] [--permitir-anterior]\n"
    "                     [--nova-chave]\n"
    "                     [--senha-arquivo ARQUIVO | --senha-ambiente VARIAVEL]\n"
    "     publicar conferir --url ENDERECO --chave-publica CHAVE [--produto NOME]\n"
    "     publicar --versao\n"
    "\n"
    "  chave PASTA        cria um par de chaves novo em PASTA: \"chave-privada\" (só o dono lê;\n"
    "                     protegida por senha) e \"chave-publica.txt\"; mostra a chave pública,\n"
    "                     o valor de INSTALADOR_CHAVE_PUBLICA. Nunca substitui uma chave.\n"
    "  pacote PASTA       empacota os arquivos de PASTA (tar.gz), assina e grava o pacote, o\n"
    "                     índice das partes dele (.indice) e o documento \"ultima-linux.json\"\n"
    "                     em SITE/baixar/NOME/. A hora de todos os arquivos do pacote é\n"
    "                     SOURCE_DATE_EPOCH (segundos desde 1970), quando definida, ou a\n"
    "                     da publicação: a mesma PASTA e a mesma hora dão o mesmo pacote.\n"
    "  conferir           baixa do site no ar o documento e o pacote de cada produto (ou só\n"
    "                     de --produto) como o instalador faz e confere o mesmo que ele:\n"
    "                     endereço, programa, sistema, tamanho, SHA-256 e assinatura. Uma\n"
    "                     linha por produto: ok com a versão e o tamanho, ou a frase que o\n"
    "                     instalador mostraria. Sai com 0 só quando todos estão ok; um\n"
    "                     produto nunca publicado só conta como erro quando é o --produto.\n"
    "\n"
    "  --produto NOME     vinora-clin, a-domia, a-fisco, a-credi ou atarvo-impressor\n"
    "  --versao VERSAO    três números separados por pontos, como 1.4.12\n"
    "  --url ENDERECO     endereço base do site (https, terminado em /), o mesmo do instalador\n"
    "  --chave-publica CHAVE\n"
    "                     a chave pública que \"publicar chave\" mostrou (a do instalador), ou\n"
    "                     o arquivo chave-publica.txt\n"
    "  --site PASTA       pasta local com os arquivos do site\n"
    "  --chave PASTA      a pasta criada por \"publicar chave\", ou o arquivo chave-privada dela\n"
    "  --notas ARQUIVO    novidades desta versão (texto UTF-8)\n"
    "  --substituir       publica de novo a versão que o site já publica, trocando o pacote\n"
    "  --permitir-anterior\n"
    "                     publica uma versão anterior à que o site já publica, de propósito\n"
    "                     (por exemplo, para retirar uma versão com defeito)\n"
    "  --nova-chave       assina com uma chave diferente da que assinou o documento atual do\n"
    "                     site (os instaladores já entregues recusam o pacote: só com um\n"
    "                     instalador novo, compilado com a chave nova)\n"
    "  --sem-senha        chave sem senha, só para testes e demonstrações\n"
    "  --senha-arquivo ARQUIVO   lê a senha da primeira linha do arquivo\n"
    "  --senha-ambiente VARIAVEL lê a senha dessa variável de ambiente\n"
    "  Sem essas duas opções, a senha é pedida no terminal (sem aparecer na tela).\n"
    "  Uma senha nova precisa de pelo menos 12 caracteres.\n"
    "\n"
    "  Antes de assinar, \"pacote\" recusa a pasta sem o lançador do produto (executável) ou\n"
    "  com \"instalador\", \"copias\" ou as pastas de dados no primeiro nível (o instalador\n"
    "  as pula), e avisa quando falta \"icone.png\" ou a pasta só tem uma pasta (o instalador\n"
    "  instala o conteúdo dela). O progresso aparece quando passa de\n"
    "  PUBLICAR_PROGRESSO_APOS segundos (1 se não definida).\n";

// Returns the exit status 1 so that callers can report a mistake and leave in one statement.
// Points to --ajuda on standard error instead of printing the whole text, which would bury the
// message.
int usoErrado(const std::string& mensagem) {
  erro(mensagem);
  std::cerr << "Veja: publicar --ajuda\n";
  return 1;
}

// Parses `publicar chave` and hands over to criarChave. Options and the folder may come in any
// order; the first argument without a leading dash is the folder, and a second one is refused as
// an unknown option.
int chave(int argc, char** argv) {
  std::string pasta;
  bool semSenha = false;
  OrigemDaSenha senha;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    // Checked before each ++i, so an option in last position never reads past the arguments.
    bool temValor = i + 1 < argc;
    if (a == "--sem-senha")
      semSenha = true;
    else if (a == "--senha-arquivo" && temValor)
      senha.arquivo = argv[++i];
    else if (a == "--senha-ambiente" && temValor)
      senha.variavel = argv[++i];
    else if (pasta.empty() && !a.empty() && a[0] != '-')
      pasta = a;
    else
      return usoErrado("opção desconhecida: " + a);
  }
  if (pasta.empty()) return usoErrado("falta a PASTA da chave.");
  // Checked after the loop, since the options may come in either order.
  if (semSenha && (!senha.arquivo.empty() || !senha.variavel.empty()))
    return usoErrado("--sem-senha não combina com --senha-arquivo nem --senha-ambiente.");
  return criarChave(pasta, semSenha, senha) ? 0 : 1;
}

// Parses `publicar pacote` into a Publicacao, checks that the required parts are there and leaves
// the rest to publicarPacote. Whether a version or address is well formed is not looked at here.
int pacote(int argc, char** argv) {
  Publicacao p;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    bool temValor = i + 1 < argc;
    // Points at the field the option fills, or is null for a switch, the folder or an unknown
    // argument. For `--versao 1.4.12` it points at p.versao, the next argument goes there and i
    // moves past it. An option given twice keeps the last value.
    std::string* valor = a == "--produto"          ? &p.produto
                         : a == "--versao"         ? &p.versao
                         : a == "--url"            ? &p.url
                         : a == "--site"           ? &p.site
                         : a == "--chave"          ? &p.chave
                         : a == "--notas"          ? &p.notas
                         : a == "--senha-arquivo"  ? &p.senha.arquivo
                         : a == "--senha-ambiente" ? &p.senha.variavel
                                                   : nullptr;
    // An option with no argument after it matches none of the branches below, since the folder
    // branch asks for a null valor, and reaches the final return, where a non-null valor selects
    // the "falta o valor de" message.
    if (valor && temValor)
      *valor = argv[++i];
    else if (a == "--substituir")
      p.substituir = true;
    else if (a == "--permitir-anterior")
      p.permitirAnterior = true;
    else if (a == "--nova-chave")
      p.novaChave = true;
    else if (!valor && p.pasta.empty() && !a.empty() && a[0] != '-')
      p.pasta = a;
    else
      return usoErrado(valor ? "falta o valor de " + a : "opção desconhecida: " + a);
  }
  if (p.pasta.empty()) return usoErrado("falta a PASTA com os arquivos do programa.");
  // Reports the first missing option in this order. An empty value, as in `--url ""`, counts as
  // missing too. --notas and the passphrase options are not listed because they may be left out.
  for (auto [nome, valor] : {std::pair{"--produto", &p.produto},
                             {"--versao", &p.versao},
                             {"--url", &p.url},
                             {"--site", &p.site},
                             {"--chave", &p.chave}})
    if (valor->empty()) return usoErrado(std::string("falta ") + nome + ".");
  return publicarPacote(p) ? 0 : 1;
}

// Each option here takes a value and no folder is accepted, so an argument without a matching
// field is an error at once.
int conferir(int argc, char** argv) {
  Conferencia c;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    std::string* valor = a == "--url"             ? &c.url
                         : a == "--chave-publica" ? &c.chavePublica
                         : a == "--produto"       ? &c.produto
                                                  : nullptr;
    if (!valor) return usoErrado("opção desconhecida: " + a);
    if (i + 1 >= argc) return usoErrado("falta o valor de " + a);
    *valor = argv[++i];
  }
  // --produto stays optional: when it is empty, conferirSite checks the whole catalogue.
  if (c.url.empty()) return usoErrado("falta --url.");
  if (c.chavePublica.empty()) return usoErrado("falta --chave-publica.");
  // conferirSite already returns an exit status, so it goes out unchanged, unlike the bool results
  // behind the other two commands.
  return conferirSite(c);
}

}  // namespace

int main(int argc, char** argv) {
  // Help wins wherever it appears, so `publicar pacote PASTA --ajuda` prints the text and exits
  // with 0 without publishing. This also means none of these three words can serve as an option's
  // value.
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--ajuda" || a == "-h" || a == "--help") {
      std::cout << USO;
      return 0;
    }
  }
  std::string comando = argc > 1 ? argv[1] : "";
  // Only as the command: "pacote" takes --versao for the version it publishes.
  if (comando == "--versao" || comando == "--version" || comando == "-V") {
    std::cout << "publicar " << VERSAO_DO_PUBLICAR << "\n";
    return 0;
  }
  // Must come before the commands, since chave.cpp relies on libsodium for random numbers and
  // keys. It returns 1 when the library was already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    erro("não consegui iniciar a biblioteca de criptografia.");
    return 1;
  }
  if (comando == "chave") return chave(argc, argv);
  if (comando == "pacote") return pacote(argc, argv);
  if (comando == "conferir") return conferir(argc, argv);
  // Reached with no arguments as well, when comando is empty.
  return usoErrado(comando.empty() ? "falta o comando (chave, pacote ou conferir)."
                                   : "comando desconhecido: " + comando);
}
