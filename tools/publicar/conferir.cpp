#include "conferir.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

#include "arquivos.h"
#include "canal/busca.h"
#include "canal/documento.h"
#include "canal/download.h"
#include "comum/configuracao.h"
#include "comum/temporaria.h"
#include "comum/texto.h"
#include "mensagens.h"
#include "pacote.h"
#include "produtos/catalogo.h"
#include "verificacao/conferencia.h"

namespace fs = std::filesystem;

namespace {

enum class Estado { ok, naoPublicado, falhou };

struct Linha {
  Estado estado;
  std::string texto;
};

Linha falhou(const std::string& motivo) { return {Estado::falhou, "ERRO: " + motivo}; }

// The key as `publicar chave` prints it, or the file it wrote; empty when
// it is neither.
std::vector<uint8_t> lerChavePublica(const std::string& chave) {
  std::string texto = chave;
  std::error_code e;
  if (fs::is_regular_file(chave, e) && !lerPequeno(chave, 4096, texto)) return {};
  texto = aparado(texto);
  std::vector<uint8_t> bytes = base64Decodifica(texto);
  if (texto.size() != 44 || bytes.size() != 32) return {};
  return bytes;
}

// Size, SHA-256 and signature, judged by the installer's own checks.
Linha conferirPacote(const Produto& p, const Lancamento& l, const fs::path& arquivo,
                     const std::vector<uint8_t>& chave) {
  if (!transferirPacote(l.url, arquivo, false))
    return falhou("o download falhou. Confira a internet e tente de novo. (" + l.url + ")");
  std::string digest;
  std::string recusa = conferirTamanhoESha256(arquivo, l.tamanho, l.sha256, digest);
  if (recusa.empty())
    recusa = conferirAssinatura(l.assinatura, p.id, l.versaoPublicada, digest, chave);
  if (!recusa.empty()) return falhou(recusa);
  return {Estado::ok, "ok, versão " + l.versaoPublicada + ", " +
                          std::to_string(static_cast<uint64_t>(l.tamanho)) + " bytes"};
}

Linha conferirProduto(const Produto& p, const std::string& url, const std::vector<uint8_t>& chave,
                      const fs::path& pasta) {
  std::string endereco = url + caminhoDoDocumento(p.id);
  Busca busca = buscarDocumento(endereco, pasta / "ultima.json", false);
  if (busca.semDocumento)
    return {Estado::naoPublicado, "nenhum documento publicado em " + endereco};
  if (!busca.motivo.empty()) return falhou(busca.motivo + " (" + endereco + ")");
  Leitura leitura = lerDocumento(busca.texto, p.id, false, url);
  if (leitura.desfecho == Desfecho::naoPublicada)
    return {Estado::naoPublicado,
            "Ainda não há versão do " + p.nome + " publicada para " + SISTEMA + "."};
  if (leitura.desfecho == Desfecho::invalida) return falhou(leitura.motivo);
  fs::path arquivo = pasta / "pacote.tar.gz";
  Linha linha = conferirPacote(p, leitura.lancamento, arquivo, chave);
  std::error_code e;
  fs::remove(arquivo, e);  // one package on disk at a time
  return linha;
}

// The products to check, or none (reason printed).
std::vector<const Produto*> escolher(const std::string& produto) {
  std::vector<const Produto*> escolhidos;
  if (produto.empty())
    for (const Produto& p : produtos()) escolhidos.push_back(&p);
  else if (const Produto* p = acharProduto(produto))
    escolhidos.push_back(p);
  else
    erro("produto desconhecido: " + produto + " (use " + nomesDosProdutos() + ").");
  return escolhidos;
}

}  // namespace

int conferirSite(const Conferencia& c) {
  if (!urlValida(c.url)) {
    erro("endereço do site inválido: " + c.url + " (deve começar com https:// e terminar com /).");
    return 1;
  }
  std::vector<uint8_t> chave = lerChavePublica(c.chavePublica);
  if (chave.empty()) {
    erro("chave pública inválida: " + c.chavePublica +
         " (use os 44 caracteres que \"publicar chave\" mostrou, ou o arquivo chave-publica.txt).");
    return 1;
  }
  std::vector<const Produto*> escolhidos = escolher(c.produto);
  if (escolhidos.empty()) return 1;
  std::string modelo, motivo;
  fs::path pasta = criarPastaPrivada("publicar-conferir", modelo, motivo);
  if (pasta.empty()) {
    erro("não consegui criar a pasta " + modelo + ": " + motivo);
    return 1;
  }

  int problemas = 0, publicados = 0;
  for (const Produto* p : escolhidos) {
    Linha linha = conferirProduto(*p, c.url, chave, pasta);
    // A product named on purpose must be there.
    if (linha.estado == Estado::naoPublicado && !c.produto.empty()) linha = falhou(linha.texto);
    if (linha.estado == Estado::ok) publicados++;
    if (linha.estado == Estado::falhou) problemas++;
    std::cout << p->id << ": " << linha.texto << "\n" << std::flush;
  }
  std::error_code e;
  fs::remove_all(pasta, e);
  // Nothing at all under that address is a wrong address, not a new site.
  if (publicados == 0 && problemas == 0) {
    erro("nenhum produto publicado em " + c.url + ": confira o endereço.");
    return 1;
  }
  return problemas == 0 ? 0 : 1;
}
