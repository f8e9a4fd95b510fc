#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "produtos/catalogo.h"

// Regular files under a path (links followed) and their total size.
struct Medida {
  int64_t arquivos = 0;
  int64_t bytes = 0;
};

Medida medir(const std::filesystem::path& caminho);

// Bytes as megabytes of 2^20 with one decimal: "1.5 MB".
std::string mb(int64_t bytes);

// The folder that holds the new version: pastaNova's only entry when that
// is a folder (links followed), else pastaNova itself; empty when pastaNova
// holds nothing.
std::filesystem::path acharPastaDoPacote(const std::filesystem::path& pastaNova);

// Room the whole transaction needs in raiz: three times the package, the
// data that will be copied and, for an update, the current program.
int64_t espacoNecessario(double tamanho, const std::filesystem::path& raiz, const Produto& p,
                         bool instalacaoNova);

// Unpacks the package into pastaNova, finds pastaDoPacote, creates raiz
// for the general installer and checks the free space. CONTINUA, or
// falha's status.
int prepararPacote(const std::filesystem::path& arquivoPacote,
                   const std::filesystem::path& pastaNova, const std::filesystem::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova, double tamanho,
                   std::filesystem::path& pastaDoPacote);
