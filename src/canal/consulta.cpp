#include "canal/consulta.h"

#include <iostream>
#include <system_error>

#include "canal/comandos.h"
#include "canal/json.h"
#include "canal/versao.h"
#include "comum/configuracao.h"
#include "comum/console.h"
#include "comum/temporaria.h"
#include "comum/texto.h"
#include "tela/tela.h"

namespace fs = std::filesystem;

// A release document is a few hundred bytes; anything this large is not one.
static const std::uintmax_t TAMANHO_MAXIMO = 200000;

int prepararPastaDeTrabalho(bool instaladorGeral, const fs::path& pastaDoInstalador,
                            const Produto& p, fs::path& pasta) {
  std::string erro;
  if (instaladorGeral) {
    std::string modelo;
    pasta = criarPastaPrivada(p.pastaTemporaria, modelo, erro);
    if (pasta.empty())
      return falha("não consegui criar a pasta temporária " + modelo + ": " + erro);
    return -1;
  }
  pasta = pastaDoInstalador / "tmp-atualizacao";
  std::error_code e;
  fs::remove_all(pasta, e);
  fs::create_directories(pasta, e);
  if (e || !fs::is_directory(pasta))
    return falha("não consegui criar a pasta temporária " + u8(pasta) + ": " +
                 (e ? e.message() : std::make_error_code(std::errc::not_a_directory).message()));
  return -1;
}

int nadaAFazer(const Produto& p, const std::string& versaoInstalada) {
  if (Tela::detalhe::ligada())
    Tela::aviso(cabecalho(), "Nada a fazer",
                "O " + p.nome + " já está na versão mais nova (" + versaoInstalada + ").",
                "Fechar");
  else
    std::cout << "\nO sistema já está na versão mais nova. Nada a fazer.\n";
  return sair(0);
}

static int semVersaoPublicada(const Produto& p) {
  if (Tela::detalhe::ligada())
    Tela::aviso(cabecalho(), "Ainda não disponível",
                "Ainda não há versão do " + p.nome + " publicada para " + SISTEMA + ".", "Fechar");
  else
    std::cout << "Ainda não há versão publicada para " << SISTEMA << ".\n";
  return sair(0);
}

static bool hexadecimalMinusculo(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Fetches the document; -1 with its text, or falha's status.
static int baixarDocumento(const Produto& p, const Consulta& c, const fs::path& pastaDeTrabalho,
                           std::string& texto) {
  bool tela = Tela::detalhe::ligada();
  diz("Consultando",
      tela ? "Consultando a versão publicada do " + p.nome + "..."
           : "Consultando      : " + c.endereco,
      -1);
  std::cout.flush();  // our lines before curl's own messages
  fs::path arquivo = pastaDeTrabalho / "ultima.json";
  int status = rodar({"curl", "-fsSL", "--retry", "3", "--connect-timeout", "20", "--max-time",
                      "60", "-o", u8(arquivo), c.endereco},
                     tela);
  if (status != 0)
    return falha("não consegui consultar a versão nova. Confira a internet e tente de novo.");
  // Judge the size before reading, so a huge body is never held in memory.
  std::error_code e;
  std::uintmax_t tamanho = fs::file_size(arquivo, e);
  if (!e && tamanho > TAMANHO_MAXIMO) return falha("resposta do servidor grande demais.");
  texto = lerArquivo(arquivo);
  if (texto.size() > TAMANHO_MAXIMO) return falha("resposta do servidor grande demais.");
  return -1;
}

// The "pacote" entry; -1 when complete, signed and from the release site.
static int conferirPacote(const J& pacote, bool teste, Lancamento& l) {
  l.url = pacote["url"].str();
  l.arquivo = pacote["arquivo"].str();
  l.sha256 = minusculas(pacote["sha256"].str());
  l.assinatura = pacote["assinatura"].str();
  l.tamanho = pacote["tamanho"].numero;
  if (l.url.empty() || pacote["tamanho"].tipo != 'd' || l.sha256.size() != 64 ||
      !hexadecimalMinusculo(l.sha256))
    return falha("dados do pacote incompletos no servidor.");
  if (l.assinatura.empty()) return falha("o pacote não vem assinado; por segurança não instalo.");
  if (!teste && l.url.compare(0, std::string(URL_BASE).size(), URL_BASE) != 0)
    return falha("endereço de download fora do esperado: " + l.url);
  return -1;
}

int consultarUltima(const Produto& p, const Consulta& c, const fs::path& pastaDeTrabalho,
                    Lancamento& l) {
  std::string texto;
  int status = baixarDocumento(p, c, pastaDeTrabalho, texto);
  if (status != -1) return status;

  Parser leitor(std::move(texto));
  J doc = leitor.valor(0);
  if (leitor.erro || doc.tipo != 'o') return falha("resposta do servidor inválida.");

  std::string programa = doc["programa"].str();
  if (programa != p.id && !doc["versao"].str().empty())
    return falha("a resposta é de outro programa (" + programa + ").");
  if (doc["versao"].tipo != 's') return semVersaoPublicada(p);
  std::string sistema = doc["sistema"].str();
  if (sistema != SISTEMA) return falha("a resposta é de outro sistema (" + sistema + ").");
  l.versaoPublicada = doc["versao"].str();
  if (!versaoValida(l.versaoPublicada, l.numeros))
    return falha("versão inválida no servidor: " + l.versaoPublicada);

  bool tela = Tela::detalhe::ligada();
  if (!tela) std::cout << "Versão disponível: " << l.versaoPublicada << "\n";
  // Never back to an older version, nor the same one again.
  if (compararVersoes(l.numeros, c.numerosInstalados) <= 0) return nadaAFazer(p, c.versaoInstalada);

  status = conferirPacote(doc["pacote"], c.teste, l);
  if (status != -1) return status;

  l.notas = doc["notas"].str();
  if (!tela && !l.notas.empty()) std::cout << "\nNovidades:\n" << l.notas << "\n";
  if (c.soVerificar) {
    std::cout << "\nHá versão nova (" << l.versaoPublicada << ").\n";
    return sair(0);
  }
  return -1;
}
