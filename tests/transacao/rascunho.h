// Scratch folders and small file helpers for the transaction's unit tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comum/face.h"
#include "produtos/catalogo.h"
#include "produtos/instalacao.h"

namespace fs = std::filesystem;

inline void escrever(const fs::path& arquivo, const std::string& conteudo) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << conteudo;
}

inline std::string ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Lines of the installer log without their "[date time] " prefix.
inline std::vector<std::string> linhasDoLog(const fs::path& log) {
  std::vector<std::string> linhas;
  std::istringstream f(ler(log));
  for (std::string linha; std::getline(f, linha);)
    linhas.push_back(linha.size() > 22 ? linha.substr(22) : linha);
  return linhas;
}

// Every test gets its own folder, a log and a product; nothing waits for Enter.
class Rascunho : public ::testing::Test {
 protected:
  fs::path pasta;
  fs::path raiz;
  const Produto* vinora = acharProduto("vinora-clin");
  const Produto* impressor = acharProduto("atarvo-impressor");
  FaceDoConsole face{false};

  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "transacao-XXXXXX").string();
    pasta = mkdtemp(modelo.data());
    raiz = pasta / "raiz";
    fs::create_directories(raiz);
    face.usarLog(pasta / "instalador.log");
    face.nomearProduto(vinora->nome, vinora->dadosTexto);
  }
  void TearDown() override { fs::remove_all(pasta); }
  std::vector<std::string> log() const { return linhasDoLog(pasta / "instalador.log"); }
};
