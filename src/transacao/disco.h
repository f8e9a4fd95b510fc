#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

// Bytes copied and writes sent to the disk.

// The rest of de's bytes appended to para, by the kernel (a reflink where
// the file system shares blocks) or through a buffer where it cannot. Stops
// between two pieces once *parar is set (errno ECANCELED). False with errno
// set on an error.
bool copiarBytes(int de, int para, const std::atomic<bool>* parar = nullptr);

// Everything written on the volume that holds pasta reaches the disk.
void sincronizar(const std::filesystem::path& pasta, std::error_code& erro);

// The files under pasta start going to the disk now, without waiting: a
// later sincronizar then finds little left to write.
void comecarAGravar(const std::filesystem::path& pasta);

// Replaces arquivo by texto (gravarArquivo), then flushes its volume so that
// the new name is on the disk too.
void gravarDuravel(const std::filesystem::path& arquivo, const std::string& texto,
                   std::error_code& erro);
