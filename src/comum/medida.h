#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// Regular files under a path (links followed) and their total size.
struct Medida {
  int64_t arquivos = 0;
  int64_t bytes = 0;
};

// With a block size, each file counts the whole blocks it takes. With
// substituto, a file (not a link) that substituto holds as a file at the
// same place is left out when it has no other link: the program copy
// keeps it by a second link.
Medida medir(const std::filesystem::path& caminho, int64_t bloco = 1,
             const std::filesystem::path& substituto = {});

// Bytes as megabytes of 2^20 with one decimal: "1.5 MB".
std::string mb(int64_t bytes);

// The block size of the volume that holds pasta (4096 when unknown).
int64_t blocoDoVolume(const std::filesystem::path& pasta);

// A regular file, not a link to one.
bool arquivoComum(const std::filesystem::path& caminho);
