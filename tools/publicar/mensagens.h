#pragma once
#include <iostream>
#include <string>

// Prints "ERRO: " + the sentence on standard error; returns false so that
// a check can end with `return erro(...)`.
inline bool erro(const std::string& mensagem) {
  std::cerr << "ERRO: " << mensagem << "\n";
  return false;
}

// A mistake that does not stop the publication.
inline void aviso(const std::string& mensagem) { std::cerr << "AVISO: " << mensagem << "\n"; }
