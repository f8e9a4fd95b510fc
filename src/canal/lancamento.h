#pragma once
#include <string>

// What a validated release document says about the newest version.
struct Lancamento {
  std::string versaoPublicada;  // exactly as the document wrote it
  int numeros[3] = {0, 0, 0};
  std::string url;
  std::string arquivo;
  std::string sha256;  // lower-cased
  std::string assinatura;
  double tamanho = 0;
  std::string notas;
  // The package's index of gzip members (unsigned: it only guides which
  // parts of an earlier package to reuse). Empty url: none, or unusable.
  std::string urlDoIndice;
  double tamanhoDoIndice = 0;
  std::string semIndice;  // why there is no usable index, for the log
};
