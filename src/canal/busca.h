#pragma once
#include <filesystem>
#include <string>

// A release document fetched by buscarDocumento.
struct Busca {
  std::string texto;
  std::string motivo;         // why there is no text: the sentence the user reads
  bool semDocumento = false;  // the server answered with an HTTP error, as for a missing file
};

// Fetches the release document at endereco into arquivo with the
// installer's curl and limits, showing nothing but curl's own error lines
// (and not even those when silencioso). publicar checks a site with it.
Busca buscarDocumento(const std::string& endereco, const std::filesystem::path& arquivo,
                      bool silencioso);
