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

// With a block size, each file counts the whole blocks it takes. With
// substituto, a file (not a link) that substituto holds as a file at the
// same place is left out: the program copy keeps it by a second link.
Medida medir(const std::filesystem::path& caminho, int64_t bloco = 1,
             const std::filesystem::path& substituto = {});

// Bytes as megabytes of 2^20 with one decimal: "1.5 MB".
std::string mb(int64_t bytes);

// The folder that holds the new version: pastaNova's only entry when that
// is a real folder (not a link), else pastaNova itself; empty when pastaNova
// holds nothing.
std::filesystem::path acharPastaDoPacote(const std::filesystem::path& pastaNova);

// The block size of the volume that holds pasta (4096 when unknown).
int64_t blocoDoVolume(const std::filesystem::path& pasta);

// Room the whole transaction needs in raiz, each file counted in whole
// blocks of raiz's volume: the unpacked package, the data folders that will
// be copied (any letter case) and, for an update, the files of the current
// program that the package does not replace.
int64_t espacoNecessario(const std::filesystem::path& pastaDoPacote,
                         const std::filesystem::path& raiz, const Produto& p, bool instalacaoNova);

class CopiaAntecipada;

// Unpacks the package into pastaNova, finds pastaDoPacote, creates raiz
// for the general installer and checks the free space, counting what the
// copies made ahead already take as free. CONTINUA, or falha's status.
int prepararPacote(const std::filesystem::path& arquivoPacote,
                   const std::filesystem::path& pastaNova, const std::filesystem::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova,
                   std::filesystem::path& pastaDoPacote, CopiaAntecipada* antecipada = nullptr);
