#pragma once
#include <cstddef>
#include <string>

#include "canal/lancamento.h"
#include "comum/configuracao.h"

// A product's folder on the release site, under the site's base address:
// "baixar/" + id + "/". publicar puts the packages there.
inline std::string pastaNoSite(const std::string& idProduto) {
  return "baixar/" + idProduto + "/";
}

// The release document's place on the site: the product's folder +
// "ultima-" + system + ".json". The installer fetches it there and
// publicar writes it there.
inline std::string caminhoDoDocumento(const std::string& idProduto) {
  return pastaNoSite(idProduto) + "ultima-" + SISTEMA + ".json";
}

// A release document is a few hundred bytes; anything larger is not one.
inline constexpr std::size_t MAXIMO_DO_DOCUMENTO = 200000;

enum class Desfecho { publicada, naoPublicada, invalida };

// What a release document says, judged without fetching or showing anything.
struct Leitura {
  Desfecho desfecho = Desfecho::invalida;
  std::string motivo;  // invalida: the sentence the user reads
  // invalida only because of "pacote": a version that is not newer than
  // the installed one still ends the run with nothing to do.
  bool soOPacote = false;
  // versaoPublicada and numeros are set whenever "versao" is a valid
  // version of this product, whatever else the document says.
  Lancamento lancamento;
};

// Reads the document's text for the product idProduto. Without teste the
// package must come from the release site at base (publicar names a site
// of its own).
Leitura lerDocumento(const std::string& texto, const std::string& idProduto, bool teste,
                     const std::string& base = URL_BASE);
