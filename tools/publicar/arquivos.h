#pragma once
#include <string>

// Creates the file with that mode, refusing one that already exists (or a
// symbolic link in its place); the content is on disk when it returns true.
bool gravarNovo(const std::string& caminho, const std::string& conteudo, int modo);

// Writes beside the destination, then renames over it: readers of the site
// see the old file or the new one, never half of it.
bool gravarTrocando(const std::string& caminho, const std::string& conteudo);

// A small file whole; false (with the reason printed) when missing,
// unreadable or larger than `maximo` bytes.
bool lerPequeno(const std::string& caminho, size_t maximo, std::string& conteudo);
