#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "canal/lancamento.h"

// "1.5 de 30.0 MB": what has arrived of the package, one decimal.
std::string textoDoAndamento(uintmax_t recebidos, double total);

// curl fetching the package at url into arquivo with the installer's
// limits: silent, or with its progress bar and errors on standard error.
// True when it succeeded. publicar checks a site with it.
bool transferirPacote(const std::string& url, const std::filesystem::path& arquivo,
                      bool silencioso);

// Downloads the package into arquivoPacote with curl: its own bar in the
// console; in the full-screen face a worker thread runs curl while this
// thread draws the growing file, under the product's name nome. CONTINUA, or falha's status.
int baixarPacote(const Lancamento& l, const std::filesystem::path& arquivoPacote,
                 const std::string& nome);
