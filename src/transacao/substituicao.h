#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "transacao/modos.h"

// Puts one entry of a tree at destino, as the entry origem is (not
// followed when it is a link): a file or a link is made under a temporary
// name in the same folder and renamed over what is there, so that destino
// is at every instant the old entry or the new one, never missing or half
// written. A folder is created when there is none; a link in its place is
// replaced by a real folder, so nothing is ever written through a link.
// Folders stay writable by their owner and get their final mode at
// pastas.fechar(). A destination folder where a file or link must go is
// removed first, which fails when it is not empty. Missing parent folders
// are made first. With instalar, the modes are the installed ones
// (modoInstalado) rather than origem's, and a file or link on the same
// volume is moved into place instead of copied: origem is then gone.
void substituirEntrada(const std::filesystem::path& origem, const std::filesystem::path& destino,
                       PastasAbertas& pastas, std::error_code& erro, bool instalar = false);

// The rest of de's bytes appended to para, by the kernel (a reflink where
// the file system shares blocks) or through a buffer where it cannot. Stops
// between two pieces once *parar is set (errno ECANCELED). False with errno
// set on an error.
bool copiarBytes(int de, int para, const std::atomic<bool>* parar = nullptr);

// True when destino is the same kind of entry as origem with the same
// permission bits and the same bytes or link target.
bool mesmaEntrada(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Everything written on the volume that holds pasta reaches the disk.
void sincronizar(const std::filesystem::path& pasta, std::error_code& erro);

// The files under pasta start going to the disk now, without waiting: a
// later sincronizar then finds little left to write.
void comecarAGravar(const std::filesystem::path& pasta);

// Replaces arquivo by texto (gravarArquivo), then flushes its volume so that
// the new name is on the disk too.
void gravarDuravel(const std::filesystem::path& arquivo, const std::string& texto,
                   std::error_code& erro);
