#pragma once

// Build-time settings (CMake cache variables INSTALADOR_URL_BASE and
// INSTALADOR_CHAVE_PUBLICA, and the project's version).
extern const char* const URL_BASE;              // https, ends in "/"
extern const char* const CHAVE_PUBLICA_BASE64;  // base64 of 32 bytes, or ""
extern const char* const VERSAO_DO_INSTALADOR;  // X.Y.Z

// The only platform the installer serves.
inline constexpr const char* SISTEMA = "linux";
