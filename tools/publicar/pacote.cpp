/*
 * Publishes one release into a local folder of the site: checks the request, packs the program's
 * folder with tar, signs the result and writes the package, its index and the JSON document that
 * names them. publicarPacote drives the steps in a fixed order: refusals that need no writing,
 * then a partial package, then the index, the package under its final name, and the document last.
 * While packing, tar's output flows through a pipe into DivisorDeTar and EscritorDeMembros, whose
 * callback writes the file. resumir then reads that file back, and the one digest it gives goes
 * into the index, the signature and the document.
 */
#include "pacote.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "arquivos.h"
#include "arvore.h"
#include "membros.h"
#include "canal/documento.h"
#include "canal/json.h"
#include "comum/versao.h"
#include "chave.h"
#include "comum/configuracao.h"
#include "comum/texto.h"
#include "mensagens.h"
#include "produtos/catalogo.h"
#include "progresso.h"
#include "verificacao/ed25519.h"
#include "verificacao/mensagem.h"
#include "verificacao/sha256.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8Valido(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The lead byte alone fixes n, and a stray continuation byte (10xxxxxx) matches none of the
    // patterns and is refused.
    size_t n;  // continuation bytes that follow
    if (c < 0x80)
      n = 0;
    else if ((c & 0xe0) == 0xc0)
      n = 1;
    else if ((c & 0xf0) == 0xe0)
      n = 2;
    else if ((c & 0xf8) == 0xf0)
      n = 3;
    else
      return false;
    // A sequence cut off by the end of the text is refused here, so s[i + k] below stays inside
    // the string: a lone C3 at the end gives i + 1 == size.
    if (i + n >= s.size()) return false;
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for n = 1, 2 or 3. For C3 A7 it
    // leaves 3, and the loop makes 3 << 6 | 0x27 = 0xE7.
    uint32_t ponto = n == 0 ? c : c & (0x3f >> n);
    for (size_t k = 1; k <= n; k++) {
      unsigned char seguinte = s[i + k];
      if ((seguinte & 0xc0) != 0x80) return false;
      ponto = ponto << 6 | (seguinte & 0x3f);
    }
    // The smallest code point that needs n continuation bytes. Anything lower is an overlong form:
    // C0 80 decodes to 0, below 0x80, and is refused.
    static const uint32_t menor[] = {0, 0x80, 0x800, 0x10000};
    if (ponto < menor[n] || ponto > 0x10ffff || (ponto >= 0xd800 && ponto <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

bool lerNotas(const std::string& arquivo, std::string& notas) {
  // The limit is the whole document's, since longer notes could not fit in it; cabeNoInstalador
  // later measures them together with the other fields.
  if (!lerPequeno(arquivo, MAXIMO_DO_DOCUMENTO, notas)) return false;
  if (!utf8Valido(notas)) return erro("as notas em " + arquivo + " não são texto UTF-8 válido.");
  while (!notas.empty() && (notas.back() == '\n' || notas.back() == '\r')) notas.pop_back();
  return true;
}

// The release time every entry carries: SOURCE_DATE_EPOCH when set, so
// that the same tree can be packed again to the same bytes; now otherwise.
bool horaDoLancamento(int64_t& segundos) {
  const char* valor = std::getenv("SOURCE_DATE_EPOCH");
  if (!valor) {
    segundos = int64_t(std::time(nullptr));
    return true;
  }
  std::string texto = valor;
  // Twelve digits at most keep stoll within int64_t, and digits only rule out signs and spaces. A
  // variable that is set but empty is an error, not the same as unset.
  if (texto.empty() || texto.size() > 12 ||
      texto.find_first_not_of("0123456789") != std::string::npos)
    return erro("SOURCE_DATE_EPOCH deve ser um número de segundos desde 1970 (recebido: \"" +
                texto + "\").");
  segundos = std::stoll(texto);
  return true;
}

// Makes the package: the real tar (from an argument vector: no shell sees
// the paths) writes a reproducible archive to a pipe, and its bytes go out
// as gzip members cut by content; the members are listed in membros.
bool empacotar(const std::string& pasta, int64_t hora, const std::string& destino,
               std::vector<Membro>& membros) {
  // Sorted names, owner 0 and one time for every entry take out what differs between machines and
  // runs. With -C and "." the entry names are relative to the folder, so its own location does not
  // enter the archive.
  std::vector<std::string> args = {
      "tar", "--format=gnu", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
      "--mtime=@" + std::to_string(hora), "-cf", "-", "-C", pasta, "."};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn. The
  // null pointer added after the loop ends the list.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // Closed by the unique_ptr on every return. It is declared before escritor, whose callback uses
  // it by reference, so it also outlives the writer.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> saida(std::fopen(destino.c_str(), "wb"),
                                                       &std::fclose);
  if (!saida) return erro("não consegui criar " + destino + ": " + std::strerror(errno));
  int cano[2];
  // With O_CLOEXEC tar does not inherit the two pipe ends themselves; the copy that adddup2 makes
  // on its standard output stays open across the exec.
  if (pipe2(cano, O_CLOEXEC) != 0) return erro("não consegui rodar o tar.");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, cano[1], STDOUT_FILENO);
  pid_t filho;
  int r = posix_spawnp(&filho, "tar", &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  // The parent must drop its own write end: while any copy is open, read would wait for more bytes
  // after tar exits instead of returning 0.
  close(cano[1]);
  if (r != 0) {
    close(cano[0]);
    return erro("não consegui rodar o tar; ele está instalado?");
  }

  // The growing package shows how far tar is.
  Progresso progresso("Empacotando", 0);
  // A short write returns false, which EscritorDeMembros turns into a lasting failure, so
  // divisor.escreve fails and the read loop stops.
  EscritorDeMembros escritor([&](const uint8_t* dados, size_t n) {
    return std::fwrite(dados, 1, n, saida.get()) == n;
  });
  DivisorDeTar divisor(escritor);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[1 << 16]);
  bool escreveu = true;
  bool leu = true;
  for (;;) {
    ssize_t n = read(cano[0], buffer.get(), 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the normal end of tar's output and a negative value a read error; both leave the
    // loop, but only the error clears leu.
    if (n < 0) leu = false;
    if (n <= 0) break;
    if (!divisor.escreve(buffer.get(), size_t(n))) {
      escreveu = false;
      break;
    }
    // Counts compressed bytes of finished members only, so the figure moves when a member closes,
    // not at each read.
    progresso.avanca(int64_t(escritor.gravados()));
  }
  // Closing the pipe first ends a tar whose output is no longer read.
  close(cano[0]);
  int status = 0;
  // Waits even after a failed write, so no zombie is left; a signal that interrupts the wait just
  // repeats it.
  while (waitpid(filho, &status, 0) < 0)
    if (errno != EINTR) return erro("perdi o tar que empacotava " + pasta + ".");
  bool tarOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The last member is closed only for a complete archive. termina also returns false when the
  // stream stopped inside an entry, and that is then reported as a failed write.
  if (escreveu && leu && tarOk) escreveu = divisor.termina();
  // Flush first, then fsync: stdio's buffer has to reach the kernel before the kernel can be asked
  // to put it on disk. Both come before the file is read back and renamed.
  escreveu = escreveu && std::fflush(saida.get()) == 0 && fsync(fileno(saida.get())) == 0;
  progresso.termina(int64_t(escritor.gravados()));
  if (!escreveu) return erro("não consegui gravar " + destino + ".");
  if (!tarOk || !leu) return erro("o tar não conseguiu empacotar " + pasta + ".");
  // A copy, because the writer and its list end with this function.
  membros = escritor.membros();
  return true;
}

// Size and SHA-256 of the file, read once in 1 MiB pieces.
bool resumir(const std::string& arquivo, uint64_t& bytes, std::string& digest) {
  std::FILE* f = std::fopen(arquivo.c_str(), "rb");
  if (!f) return erro("não consegui ler " + arquivo + ".");
  const size_t pedaco = 1048576;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[pedaco]);
  std::error_code e;
  uintmax_t total = fs::file_size(arquivo, e);
  // A total of 0 tells Progresso that the size is unknown. A failure to get it costs only the "de
  // ..." part of the line, not the digest.
  Progresso progresso("SHA-256", e ? 0 : int64_t(total));
  Sha256 hash;
  bytes = 0;
  size_t lidos;
  while ((lidos = std::fread(buffer.get(), 1, pedaco, f)) > 0) {
    bytes += lidos;
    hash.atualiza(buffer.get(), lidos);
    progresso.avanca(int64_t(bytes));
  }
  progresso.termina(int64_t(bytes));
  // fread returns 0 both at the end and on an error, so ferror decides which it was, and it must
  // be asked before fclose.
  bool falhou = std::ferror(f);
  std::fclose(f);
  if (falhou) return erro("não consegui ler " + arquivo + ".");
  digest = hash.fim();
  return true;
}

// Product "abc" at version 1.4.12 gives "abc-1.4.12-linux.tar.gz". The version is in the name, so
// publishing another version leaves earlier packages in place.
std::string nomeDoPacote(const Publicacao& p) {
  return p.produto + "-" + p.versao + "-" + SISTEMA + ".tar.gz";
}

std::string nomeDoIndice(const Publicacao& p) { return nomeDoPacote(p) + ".indice"; }

// Builds the JSON by hand in a fixed order, with every text value escaped by textoJson.
// cabeNoInstalador calls it too, with the longest values, so a field added here is counted in the
// size check as well.
std::string documento(const Publicacao& p, const std::string& notas, const std::string& url,
                      const std::string& arquivo, const std::string& digest,
                      const std::string& assinatura, uint64_t bytes, uint64_t bytesDoIndice,
                      const std::string& chavePublica) {
  std::string d = "{\n";
  d += "  \"programa\": " + textoJson(p.produto) + ",\n";
  d += "  \"versao\": " + textoJson(p.versao) + ",\n";
  d += "  \"sistema\": " + textoJson(SISTEMA) + ",\n";
  // Tests the path p.notas, not the text: a notes file that is empty still gives an empty "notas"
  // field, and no file gives no field.
  if (!p.notas.empty()) d += "  \"notas\": " + textoJson(notas) + ",\n";
  d += "  \"pacote\": {\n";
  d += "    \"url\": " + textoJson(url) + ",\n";
  d += "    \"arquivo\": " + textoJson(arquivo) + ",\n";
  d += "    \"sha256\": " + textoJson(digest) + ",\n";
  d += "    \"assinatura\": " + textoJson(assinatura) + ",\n";
  // For the next publication's check of the key; the installer ignores it.
  d += "    \"chave\": " + textoJson(chavePublica) + ",\n";
  d += "    \"tamanho\": " + std::to_string(bytes) + ",\n";
  // Not covered by the signature: a client checks the whole package anyway.
  d += "    \"indice\": {\n";
  d += "      \"url\": " + textoJson(p.url + pastaNoSite(p.produto) + nomeDoIndice(p)) + ",\n";
  d += "      \"tamanho\": " + std::to_string(bytesDoIndice) + "\n";
  d += "    }\n";
  d += "  }\n}\n";
  return d;
}

// caminho is pasta itself or lies under it.
bool dentro(const fs::path& pasta, const fs::path& caminho) {
  // Compares whole path components, not characters: /a/b contains /a/b/c but not /a/bc. Both paths
  // must already be in canonical form.
  return std::mismatch(pasta.begin(), pasta.end(), caminho.begin(), caminho.end()).first ==
         pasta.end();
}

// Installed customers only ever move to a newer version than the site
// names now; going back must be asked for, and the same version again is
// a replacement of its package.
bool versaoAceita(const Publicacao& p, const int numeros[3], const fs::path& documentoAtual) {
  std::error_code e;
  // symlink_status does not follow the link, so a dangling symbolic link still counts as an
  // existing document.
  if (!fs::exists(fs::symlink_status(documentoAtual, e))) {
    aviso("a pasta do site não tem documento do " + p.produto + " (" + documentoAtual.string() +
          "): esta é a primeira versão publicada nela; se o site já publica o " + p.produto +
          ", confira --site.");
    return true;
  }
  // Only the version counts: the rest of the document is about to be replaced.
  Lancamento atual = lerDocumento(lerArquivo(documentoAtual), p.produto, true, p.url).lancamento;
  const std::string& publicada = atual.versaoPublicada;
  if (publicada.empty()) {
    aviso("não entendi a versão que " + documentoAtual.string() + " publica; ele será trocado.");
    return true;
  }
  // Positive means newer than the site's. With 1.4.12 on the site, 1.4.13 passes, 1.4.12 needs
  // --substituir or --permitir-anterior, and 1.4.11 passes only with --permitir-anterior.
  int comparacao = compararVersoes(numeros, atual.numeros);
  if (comparacao > 0) return true;
  if (comparacao == 0 && p.substituir) return true;
  if (p.permitirAnterior) {
    aviso("publicando a versão " + p.versao + " no lugar da " + publicada + " que " +
          documentoAtual.string() + " publicava (--permitir-anterior).");
    return true;
  }
  if (comparacao == 0)
    return erro(documentoAtual.string() + " já publica a versão " + p.versao + " do " +
                p.produto + "; para publicá-la de novo use --substituir.");
  return erro(documentoAtual.string() + " já publica a versão " + publicada + " do " + p.produto +
              ", e " + p.versao + " não é mais nova: quem tem a " + publicada +
              " não receberia nada e clientes novos ganhariam a " + p.versao +
              ". Para publicar uma versão anterior de propósito (por exemplo, para " +
              "retirar uma versão com defeito), use --permitir-anterior.");
}

// The customers' installers accept only the key they were built with: the
// key that signed the site's current document must sign this one too.
bool mesmaChave(const Publicacao& p, const fs::path& documentoAtual, const uint8_t publica[32]) {
  std::error_code e;
  if (p.novaChave || !fs::exists(fs::symlink_status(documentoAtual, e))) return true;
  Parser leitor(lerArquivo(documentoAtual));
  J doc = leitor.valor(0);
  const J& pacote = doc["pacote"];
  std::string nossa = base64(publica, 32);
  std::string dele = pacote["chave"].str();
  // The quick answer: the document names its key and it is this one. A different name goes
  // straight to the error, without a look at the signature.
  if (dele == nossa) return true;
  if (dele.empty()) {
    // An older document names no key: its signature tells whether it was
    // ours. One that cannot be read is replaced (versaoAceita said so).
    std::vector<uint8_t> assinatura = base64Decodifica(pacote["assinatura"].str());
    if (leitor.erro || assinatura.size() != 64) return true;
    // Rebuilt from the old document's own version and digest, since those are what its signature
    // covers, not the values about to be published.
    std::string mensagem =
        mensagemAssinada(p.produto, doc["versao"].str(), minusculas(pacote["sha256"].str()));
    if (confereAssinatura(assinatura.data(), mensagem, publica)) return true;
    dele = "(não está no documento; a assinatura dele não confere com esta chave)";
  }
  return erro(documentoAtual.string() + " foi assinado com a chave pública " + dele +
              ", e esta chave é " + nossa +
              ": os instaladores já entregues recusariam este pacote. Para trocar de chave de "
              "propósito (com um instalador novo, compilado com a chave nova), use --nova-chave.");
}

// Everything that can be refused before a file is touched.
bool validar(const Publicacao& p, const fs::path& destino) {
  // Filled by versaoValida and used by versaoAceita at the end, so the version's form has to be
  // checked first.
  int numeros[3];
  if (!acharProduto(p.produto))
    return erro("produto desconhecido: " + p.produto + " (use " + nomesDosProdutos() + ").");
  if (!versaoValida(p.versao, numeros))
    return erro("versão inválida: " + p.versao +
                " (use três números separados por pontos, como 1.4.12).");
  if (!urlValida(p.url))
    return erro("endereço do site inválido: " + p.url +
                " (deve começar com https:// e terminar com /).");
  // The site's folder may not exist yet, as it is created later; weakly_canonical resolves the
  // part that exists and keeps the rest, which is enough for dentro.
  std::error_code e;
  if (!fs::is_directory(p.pasta, e)) return erro("a pasta do programa não existe: " + p.pasta);
  // tar would read its own growing output.
  if (dentro(fs::weakly_canonical(p.pasta, e), fs::weakly_canonical(p.site, e)))
    return erro("a pasta do site não pode ficar dentro da pasta do programa.");
  // Looks for the package of this very version, while versaoAceita looks at the document; a
  // package file can be there without being the one the document names.
  if (fs::exists(fs::symlink_status(destino, e)) && !p.substituir)
    return erro("já existe um pacote publicado em " + destino.string() +
                "; para trocá-lo use --substituir.");
  // Kept in a variable and joined last, so that versaoAceita still runs and one attempt shows the
  // problems of both the tree and the version.
  bool ok = arvoreInstalavel(p.pasta, *acharProduto(p.produto));
  return versaoAceita(p, numeros, fs::path(p.site) / caminhoDoDocumento(p.produto)) && ok;
}

// The document's size is known before packing: only the digits of the
// package size vary, and the longest are assumed.
bool cabeNoInstalador(const Publicacao& p, const std::string& notas) {
  // Stand at full length: 64 hex digits of the SHA-256, 88 base64 characters for the 64-byte
  // signature, 44 for the 32-byte key, and 20 digits for each size.
  std::string maior =
      documento(p, notas, p.url + pastaNoSite(p.produto) + nomeDoPacote(p), nomeDoPacote(p),
                std::string(64, '0'), std::string(88, '='), UINT64_MAX, UINT64_MAX,
                std::string(44, '='));
  if (maior.size() <= MAXIMO_DO_DOCUMENTO) return true;
  return erro("o documento ficaria com " + std::to_string(maior.size()) +
              " bytes, e o instalador aceita até " + std::to_string(MAXIMO_DO_DOCUMENTO) +
              "; encurte as notas.");
}

}  // namespace

std::string nomesDosProdutos() {
  std::string nomes;
  for (const Produto& p : produtos()) nomes += (nomes.empty() ? "" : ", ") + p.id;
  return nomes;
}

bool urlValida(const std::string& url) {
  if (url.size() <= 9 || url.compare(0, 8, "https://") != 0 || url.back() != '/') return false;
  // Unsigned, so that bytes of 0x80 and above are not negative and do not fall under the c <= ' '
  // test.
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f || c == '"' || c == '\\') return false;
  return true;
}

bool publicarPacote(const Publicacao& p) {
  std::string arquivo = nomeDoPacote(p);
  fs::path pastaDoSite = fs::path(p.site) / pastaNoSite(p.produto);
  fs::path documentoNoSite = fs::path(p.site) / caminhoDoDocumento(p.produto);
  fs::path destino = pastaDoSite / arquivo;
  if (!validar(p, destino)) return false;
  std::string notas;
  if (!p.notas.empty() && !lerNotas(p.notas, notas)) return false;
  if (!cabeNoInstalador(p, notas)) return false;
  int64_t hora;
  if (!horaDoLancamento(hora)) return false;

  // The key is opened and compared with the site's before the long packing, so a wrong key stops
  // the run with nothing written.
  Segredo semente(32);
  uint8_t publica[32];
  if (!abrirChave(p.chave, p.senha, semente, publica)) return false;
  if (!mesmaChave(p, documentoNoSite, publica)) return false;

  std::error_code e;
  fs::create_directories(pastaDoSite, e);
  if (!fs::is_directory(pastaDoSite, e))
    return erro("não consegui criar a pasta " + pastaDoSite.string() + ".");
  // In the same folder as the final name, so the rename below stays within one file system and
  // replaces the old package in a single step.
  std::string parcial = destino.string() + ".parcial";
  uint64_t bytes = 0;
  std::string digest;
  std::vector<Membro> membros;
  // resumir runs only after a successful packing; whichever of the two fails, the partial file is
  // removed.
  if (!empacotar(p.pasta, hora, parcial, membros) || !resumir(parcial, bytes, digest)) {
    fs::remove(parcial, e);
    return false;
  }
  // Made before the document, which states the index's size, and from the digest of the finished
  // file.
  std::string indice = textoDoIndice(bytes, digest, membros);

  // Product, version and digest are what the signature binds; the address and the notes are not
  // part of the message.
  std::string mensagem = mensagemAssinada(p.produto, p.versao, digest);
  uint8_t assinatura[64];
  assinar(semente, mensagem, assinatura);
  // The installer's own check, before anything reaches the site.
  if (!confereAssinatura(assinatura, mensagem, publica)) {
    fs::remove(parcial, e);
    return erro("a assinatura feita não confere com a chave pública do arquivo de chave.");
  }
  std::string url = p.url + pastaNoSite(p.produto) + arquivo;
  std::string doc =
      documento(p, notas, url, arquivo, digest, base64(assinatura, 64), bytes, indice.size(),
                base64(publica, 32));

  // The index goes first: a package never stands on the site without it.
  fs::path indiceNoSite = pastaDoSite / nomeDoIndice(p);
  if (!gravarTrocando(indiceNoSite.string(), indice)) {
    fs::remove(parcial, e);
    return false;
  }
  fs::rename(parcial, destino, e);
  if (e) {
    fs::remove(parcial, e);
    fs::remove(indiceNoSite, e);
    return erro("não consegui gravar " + destino.string() + ".");
  }
  // Last, because it carries the digest and the sizes: by now the package and the index it points
  // to have their final names.
  if (!gravarTrocando(documentoNoSite.string(), doc)) return false;

  std::cout << "Pacote:     " << destino.string() << " (" << bytes << " bytes)\n"
            << "SHA-256:    " << digest << "\n"
            << "Índice:     " << indiceNoSite.string() << " (" << membros.size() << " partes, "
            << indice.size() << " bytes)\n"
            << "Documento:  " << documentoNoSite.string() << "\n"
            << "Endereço:   " << url << "\n"
            << "Assinado com a chave " << base64(publica, 32) << "\n";
  return true;
}
