#pragma once

// Build-time settings (CMake cache variables INSTALADOR_URL_BASE and
// INSTALADOR_CHAVE_PUBLICA).
extern const char* const URL_BASE;              // https, ends in "/"
extern const char* const CHAVE_PUBLICA_BASE64;  // base64 of 32 bytes, or ""

// The only platform the installer serves.
inline constexpr const char* SISTEMA = "linux";
