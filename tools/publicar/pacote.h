#pragma once
#include <string>

#include "segredo.h"

// What `publicar pacote` was asked to publish.
struct Publicacao {
  std::string pasta;    // the program's files
  std::string produto;  // catalogue id
  std::string versao;   // exactly as it will be published
  std::string url;      // the site's base address: https, ending in "/"
  std::string site;     // local folder holding the site's files
  std::string chave;    // the key's folder, or its private key file
  std::string notas;    // file with the release notes; optional
  bool substituir = false;
  bool permitirAnterior = false;  // a version older than the site's, on purpose
  bool novaChave = false;         // signed with another key than the site's current document
  OrigemDaSenha senha;
};

// Writes <site>/baixar/<id>/<id>-<versao>-linux.tar.gz, its index of gzip
// members (the same name + ".indice") and, beside them, the signed release
// document "ultima-linux.json". The tar is reproducible: the same tree and
// SOURCE_DATE_EPOCH give the same package. False (reason printed) on
// any problem; a failed run leaves the published files as they were.
bool publicarPacote(const Publicacao& p);

// The catalogue's ids, comma separated, for messages.
std::string nomesDosProdutos();

// What curl and the installer's own check accept as the site's address.
bool urlValida(const std::string& url);

