#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "canal/lancamento.h"
#include "comum/apagar.h"
#include "comum/face.h"
#include "produtos/catalogo.h"
#include "produtos/instalacao.h"
#include "transacao/trava.h"

// Everything one run knows, owned by main for the whole run. Each step of
// main reads what it needs from here and writes what it decides.
struct Execucao {
  // Start-up.
  Instalacao instalacao;                    // raiz and the installer's folder
  bool instaladorGeral = false;             // runs outside any installation
  bool achada = false;  // the general installer went on with an installation it found
  std::string produtoPedido;
  bool produtoDoComando = false;            // produtoPedido came from --produto
  const Produto* produto = nullptr;         // the catalogue row of produtoPedido, once known
  std::string enderecoUltima;               // address of the release document
  bool teste = false;
  bool soConsole = false;  // --texto: the console face even on a capable terminal
  bool soVerificar = false;
  bool remover = false;                     // --remover
  bool json = false;                        // --json: one JSON line for a program
  std::filesystem::path executavel;         // target of /proc/self/exe, or empty
  std::vector<uint8_t> chavePublica;        // the maker's Ed25519 key

  // Decision.
  std::string versaoInstalada;  // a valid version, or "" for none
  int numerosInstalados[3] = {0, 0, 0};
  bool semRegistro = false;
  bool instalacaoNova = false;
  std::string versaoRegistrada;

  // Release query and pipeline.
  std::filesystem::path pastaDeTrabalho;  // removed by Limpa when main returns
  Lancamento lancamento;
  std::filesystem::path arquivoPacote;    // the cache's partial, else pastaDeTrabalho / "pacote.tar.gz"
  std::filesystem::path pastaDoPacote;    // the unpacked new version
  std::filesystem::path copiaDosDados;

  TravaDaPasta trava;  // held from before the first change in raiz to the end
};

// Removes the work folder, with everything in it, whenever main returns.
struct Limpa {
  const std::filesystem::path& pasta;
  ~Limpa() {
    std::error_code erro;
    if (!pasta.empty()) apagarTudo(pasta, erro);
  }
};
