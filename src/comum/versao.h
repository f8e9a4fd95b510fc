#pragma once
#include <string>

// Three dot-separated decimal numbers, each fitting a signed 32-bit
// integer; leading zeros allowed. On success stores them in numeros.
bool versaoValida(const std::string& texto, int numeros[3]);

// -1, 0 or 1 as a is older, equal or newer than b (major first).
int compararVersoes(const int a[3], const int b[3]);
