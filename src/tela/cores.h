#pragma once

// The full-screen face's colours (the terminal's 8 standard ones).
namespace Tela {
namespace detalhe {
inline constexpr const char* AZUL = "\x1b[0;37;44m";        // background, title, footer
inline constexpr const char* SOMBRA = "\x1b[0;40m";         // frame shadow
inline constexpr const char* CINZA = "\x1b[0;30;47m";       // frame, text, plain controls
inline constexpr const char* VERMELHO = "\x1b[0;31;47m";    // frame title
inline constexpr const char* DESTAQUE = "\x1b[0;1;37;44m";  // selected button or entry
inline constexpr const char* CAMPO = "\x1b[0;37;40m";       // text-entry field
}  // namespace detalhe
}  // namespace Tela
