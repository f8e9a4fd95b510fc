#include "conferir.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

#include "arquivos.h"
#include "canal/documento.h"
#include "canal/download.h"
#include "canal/transferencia.h"
#include "comum/configuracao.h"
#include "comum/texto.h"
#include "mensagens.h"
#include "pacote.h"
#include "produtos/catalogo.h"
#include "verificacao/conferencia.h"
#include "verificacao/sha256.h"

namespace fs = std::filesystem;

namespace {

enum class Estado { ok, naoPublicado, falhou, interrompido };

struct Linha {
  Estado estado;
  std::string texto;
};

// The installer's sentence and, when it gives one, its "Motivo:" cause.
Linha falhou(const std::string& frase, const std::string& causa = "") {
  return {Estado::falhou, "ERRO: " + frase + (causa.empty() ? "" : " Motivo: " + causa)};
}

// Ctrl-C ends a transfer, not publicar: the check stops after that line.
Linha falhou(const std::string& frase, const Transferencia& t) {
  Linha linha = falhou(frase, motivo(t));
  if (t.fim == Fim::interrompida) linha.estado = Estado::interrompido;
  return linha;
}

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

// Size, SHA-256 and signature, judged by the installer's own checks. The
// package is hashed as it arrives and never written to disk.
Linha conferirPacote(const Produto& p, const Lancamento& l, const std::vector<uint8_t>& chave) {
  Sha256 hash;
  // curl stays silent: no bar, no messages between the lines.
  Pedido pedido = pedidoDoPacote(l, 0);
  pedido.receber = [&hash](const char* dados, size_t n) {
    hash.atualiza(reinterpret_cast<const uint8_t*>(dados), n);
    return true;
  };
  Transferencia t = transferir(pedido);
  if (t.fim == Fim::curlFalhou && t.codigoHttp == 404)
    return falhou("o pacote não está no site: " + l.url);
  if (t.fim != Fim::completa)
    return falhou("o download falhou. Confira a internet e tente de novo. (" + l.url + ")", t);
  std::string digest = hash.fim();
  std::string recusa = conferirTamanhoESha256(t.bytes, digest, l.tamanho, l.sha256);
  if (recusa.empty())
    recusa = conferirAssinatura(l.assinatura, p.id, l.versaoPublicada, digest, chave);
  if (!recusa.empty()) return falhou(recusa);
  return {Estado::ok,
          "ok, versão " + l.versaoPublicada + ", " + std::to_string(t.bytes) + " bytes"};
}

Linha conferirProduto(const Produto& p, const std::string& url, const std::vector<uint8_t>& chave) {
  std::string endereco = url + caminhoDoDocumento(p.id);
  // curl's own messages stay out: the line says the cause in our words.
  Pedido pedido = pedidoDoDocumento(endereco);
  std::string texto;
  Transferencia t = transferirTexto(pedido, texto);
  // curl's -f gives 22 for an HTTP error, as for a missing file.
  if (t.fim == Fim::curlFalhou && t.statusCurl == 22)
    return {Estado::naoPublicado,
            "nenhum documento publicado em " + endereco + " Motivo: " + motivo(t)};
  if (t.fim == Fim::grandeDemais)
    return falhou("resposta do servidor grande demais. (" + endereco + ")");
  if (t.fim != Fim::completa)
    return falhou("não consegui consultar a versão nova. Confira a internet e tente de novo. (" +
                      endereco + ")",
                  t);
  Leitura leitura = lerDocumento(texto, p.id, false, url);
  if (leitura.desfecho == Desfecho::naoPublicada)
    return {Estado::naoPublicado,
            "Ainda não há versão do " + p.nome + " publicada para " + SISTEMA + "."};
  if (leitura.desfecho == Desfecho::invalida) {
    // A package published under another --url: where the installer looks.
    if (leitura.motivo.rfind("endereço de download fora do esperado", 0) == 0)
      return falhou(leitura.motivo + " (o instalador espera " + url + pastaNoSite(p.id) +
                    "...)");
    return falhou(leitura.motivo);
  }
  return conferirPacote(p, leitura.lancamento, chave);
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
  int problemas = 0, publicados = 0;
  for (const Produto* p : escolhidos) {
    Linha linha = conferirProduto(*p, c.url, chave);
    // A product named on purpose must be there.
    if (linha.estado == Estado::naoPublicado && !c.produto.empty()) linha = falhou(linha.texto);
    if (linha.estado == Estado::ok) publicados++;
    if (linha.estado == Estado::falhou) problemas++;
    std::cout << p->id << ": " << linha.texto << "\n" << std::flush;
    if (linha.estado == Estado::interrompido) return 1;
  }
  // Nothing at all under that address is a wrong address, not a new site.
  if (publicados == 0 && problemas == 0) {
    erro("nenhum produto publicado em " + c.url + ": confira o endereço.");
    return 1;
  }
  return problemas == 0 ? 0 : 1;
}
