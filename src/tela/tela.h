#pragma once

// The full-screen face.
namespace Tela {
namespace detalhe {
// True while the full-screen session is on.
bool& ligada();
}  // namespace detalhe
}  // namespace Tela
