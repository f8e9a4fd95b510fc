#include "tela/tela.h"

namespace Tela {
namespace detalhe {

bool& ligada() {
  static bool flag = false;
  return flag;
}

}  // namespace detalhe
}  // namespace Tela
