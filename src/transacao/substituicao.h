#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "transacao/modos.h"

// Puts one entry of a tree at destino, as the entry origem is (not
// followed when it is a link): a file or a link is made under a temporary
// name in the same folder and renamed over what is there, so that destino
// is at every instant the old entry or the new one, never missing or half
// written. A folder is created when there is none; a link or a file in its
// place is replaced by a real folder, so nothing is ever written through a
// link. Only files, links and folders are put in place (not_supported).
// Folders stay writable by their owner and get their final mode at
// pastas.fechar(). A destination folder where a file or link must go is
// removed first, which fails when it is not empty. Missing parent folders
// are made first. With instalar, the modes are the installed ones
// (modoInstalado) rather than origem's, and a file or link on the same
// volume is moved into place instead of copied: origem is then gone.
void substituirEntrada(const std::filesystem::path& origem, const std::filesystem::path& destino,
                       PastasAbertas& pastas, std::error_code& erro, bool instalar = false);

// True when destino is the same kind of entry as origem with the same
// permission bits and the same bytes or link target.
bool mesmaEntrada(const std::filesystem::path& origem, const std::filesystem::path& destino);
