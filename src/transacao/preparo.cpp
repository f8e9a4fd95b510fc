#include "transacao/preparo.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "canal/comandos.h"
#include "comum/console.h"
#include "comum/texto.h"
#include "produtos/pastas.h"

namespace fs = std::filesystem;

Medida medir(const fs::path& caminho) {
  Medida m;
  std::error_code erro;
  fs::file_status tipo = fs::status(caminho, erro);
  if (erro || !fs::exists(tipo)) return m;
  if (fs::is_regular_file(tipo)) {
    uintmax_t tamanho = fs::file_size(caminho, erro);
    return {1, erro ? 0 : static_cast<int64_t>(tamanho)};
  }
  fs::recursive_directory_iterator it(caminho, fs::directory_options::skip_permission_denied, erro);
  for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    m.arquivos++;
    uintmax_t tamanho = it->file_size(e);
    if (!e) m.bytes += static_cast<int64_t>(tamanho);
  }
  return m;
}

std::string mb(int64_t bytes) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return texto;
}

fs::path acharPastaDoPacote(const fs::path& pastaNova) {
  std::error_code erro;
  fs::path unica;
  int entradas = 0;
  for (fs::directory_iterator it(pastaNova, erro); !erro && it != fs::directory_iterator();
       it.increment(erro)) {
    unica = it->path();
    entradas++;
  }
  if (entradas == 0) return {};
  if (entradas == 1 && fs::is_directory(unica, erro)) return unica;
  return pastaNova;
}

int64_t espacoNecessario(double tamanho, const fs::path& raiz, const Produto& p,
                         bool instalacaoNova) {
  // Clamped so that an absurd "tamanho" cannot overflow the conversion.
  int64_t necessario = static_cast<int64_t>(std::clamp(3 * tamanho, -9e18, 9e18));
  for (const std::string& nome : p.dados) necessario += medir(raiz / nome).bytes;
  if (instalacaoNova) return necessario;
  std::error_code erro;
  for (fs::directory_iterator it(raiz, erro); !erro && it != fs::directory_iterator();
       it.increment(erro))
    if (!pastaProtegida(u8(it->path().filename()), p)) necessario += medir(it->path()).bytes;
  return necessario;
}

int prepararPacote(const fs::path& arquivoPacote, const fs::path& pastaNova, const fs::path& raiz,
                   const Produto& p, bool instaladorGeral, bool instalacaoNova, double tamanho,
                   fs::path& pastaDoPacote) {
  std::error_code erro;
  fs::create_directories(pastaNova, erro);
  diz("Abrindo o pacote", "Assinatura conferida.\nAbrindo o pacote...", -1);
  bool tela = aberta();
  if (!tela) std::cout << std::flush;
  if (rodar({"tar", "-xzf", u8(arquivoPacote), "-C", u8(pastaNova)}, tela) != 0)
    return falha("não consegui abrir o pacote.");
  // Unpacked, it is not needed any more; kept, it would be written to the
  // disk with the safety copies for nothing.
  fs::remove(arquivoPacote, erro);

  pastaDoPacote = acharPastaDoPacote(pastaNova);
  if (pastaDoPacote.empty()) return falha("o pacote está vazio.");

  if (instaladorGeral) {
    fs::create_directories(raiz, erro);
    if (erro) return falha("não consegui criar a pasta " + u8(raiz) + ": " + erro.message());
  }

  int64_t necessario = espacoNecessario(tamanho, raiz, p, instalacaoNova);
  fs::space_info espaco = fs::space(raiz, erro);
  if (erro) return CONTINUA;  // unknown (some network file systems): no check
  int64_t livre = static_cast<int64_t>(std::min<uintmax_t>(espaco.available, INT64_MAX));
  if (livre < necessario)
    return falha("falta espaço no disco: precisa de " + mb(necessario) + " livres e há " +
                 mb(livre) + ".");
  return CONTINUA;
}
