#pragma once

// The full-screen face's colours (the terminal's 8 standard ones). They
// change only when the session opens, before anything is drawn.
namespace Tela {
namespace detalhe {
inline const char* AZUL = "\x1b[0;37;44m";        // background, title, footer
inline const char* SOMBRA = "\x1b[0;40m";         // frame shadow
inline const char* CINZA = "\x1b[0;30;47m";       // frame, text, plain controls
inline const char* VERMELHO = "\x1b[0;31;47m";    // frame title
inline const char* DESTAQUE = "\x1b[0;1;37;44m";  // selected button or entry
inline const char* CAMPO = "\x1b[0;37;40m";       // text-entry field

// NO_COLOR: the terminal's own colours. The frame is drawn in lines
// anyway; what colour marked is kept by reverse video (the selection),
// bold (the title) and underline (the field).
inline void semCores() {
  AZUL = SOMBRA = CINZA = "\x1b[0m";
  VERMELHO = "\x1b[0;1m";
  DESTAQUE = "\x1b[0;1;7m";
  CAMPO = "\x1b[0;4m";
}
}  // namespace detalhe
}  // namespace Tela
