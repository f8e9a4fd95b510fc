#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "comum/face.h"
#include "comum/medida.h"
#include "produtos/catalogo.h"

// The folder that holds the new version: pastaNova's only entry when that
// is a real folder (not a link), else pastaNova itself; empty when pastaNova
// holds nothing.
std::filesystem::path acharPastaDoPacote(const std::filesystem::path& pastaNova);

// Room the whole transaction needs in raiz, each file counted in whole
// blocks of raiz's volume: what the rest of the update will still take. The
// unpacked package when it lies on another volume (on raiz's it is moved
// in and already takes its room), the data folders that will be copied
// (any letter case) and, for an update, the files of the current program
// that the program copy cannot keep by a second link.
int64_t espacoNecessario(const std::filesystem::path& pastaDoPacote,
                         const std::filesystem::path& raiz, const Produto& p, bool instalacaoNova);

class CopiaAntecipada;

// Unpacks the package into pastaNova (a failure shows tar's first lines
// and a reason), refuses a package holding anything but files, folders and
// links, finds pastaDoPacote, creates raiz for the general installer and
// checks the free space, counting what the copies made ahead already take
// as free. A package in pastaNova's folder (the work folder) is removed
// once unpacked. CONTINUA, or falha's status.
int prepararPacote(Face& face, const std::filesystem::path& arquivoPacote,
                   const std::filesystem::path& pastaNova, const std::filesystem::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova,
                   std::filesystem::path& pastaDoPacote, CopiaAntecipada* antecipada = nullptr);
