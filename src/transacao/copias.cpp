#include "transacao/copias.h"

#include <iostream>
#include <stdexcept>

#include "comum/console.h"
#include "comum/sinais.h"
#include "comum/texto.h"
#include "produtos/pastas.h"
#include "transacao/preparo.h"

namespace fs = std::filesystem;

namespace {

// Links stay links, so a data folder that is a link is kept as that link.
const fs::copy_options COMO_ESTA = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

// The entries directly inside raiz. A folder that cannot be opened has none;
// an error half-way through is thrown to the step's guard.
std::vector<fs::directory_entry> entradasDe(const fs::path& raiz) {
  std::vector<fs::directory_entry> entradas;
  std::error_code erro;
  fs::directory_iterator it(raiz, erro);
  if (erro) return entradas;
  for (; it != fs::directory_iterator(); ++it) entradas.push_back(*it);
  return entradas;
}

void copiarPastaDeDados(const fs::directory_entry& entrada, const fs::path& copiaDosDados) {
  std::string nome = u8(entrada.path().filename());
  fs::path destino = copiaDosDados / entrada.path().filename();
  std::error_code erro;
  fs::create_directories(copiaDosDados, erro);
  fs::copy(entrada.path(), destino, COMO_ESTA, erro);
  if (erro) {
    std::error_code ignorado;
    fs::remove_all(copiaDosDados, ignorado);  // a partial copy is no copy
    throw std::runtime_error("não consegui copiar " + u8(entrada.path()) + " para " +
                             u8(copiaDosDados) + ": " + erro.message());
  }
  Medida origem = medir(entrada.path());
  Medida copia = medir(destino);
  if (origem.arquivos != copia.arquivos || origem.bytes != copia.bytes)
    throw std::runtime_error("a cópia de " + nome + " não confere (" +
                             std::to_string(copia.arquivos) + " de " +
                             std::to_string(origem.arquivos) + " arquivos, " + mb(copia.bytes) +
                             " de " + mb(origem.bytes) + ")");
  registrar("cópia de " + nome + ": " + std::to_string(origem.arquivos) + " arquivos, " +
            mb(origem.bytes) + " -> " + u8(copiaDosDados));
}

// True when at least one data folder was copied.
bool copiarTodosOsDados(const fs::path& raiz, const Produto& p, const fs::path& copiaDosDados) {
  bool copiou = false;
  for (const std::string& dado : p.dados) {
    std::string procurado = minusculas(dado);
    for (const fs::directory_entry& entrada : entradasDe(raiz)) {
      if (minusculas(u8(entrada.path().filename())) != procurado) continue;
      if (!entrada.is_directory()) continue;  // throws when the type cannot be read
      copiarPastaDeDados(entrada, copiaDosDados);
      copiou = true;
    }
  }
  return copiou;
}

void copiarTodoOPrograma(const fs::path& raiz, const Produto& p, const fs::path& copiaDoPrograma) {
  std::error_code erro;
  fs::remove_all(copiaDoPrograma, erro);
  if (!erro) fs::create_directories(copiaDoPrograma, erro);
  if (erro)
    throw std::runtime_error("não consegui criar " + u8(copiaDoPrograma) + ": " + erro.message());
  for (const fs::directory_entry& entrada : entradasDe(raiz)) {
    if (pastaProtegida(u8(entrada.path().filename()), p)) continue;
    fs::copy(entrada.path(), copiaDoPrograma / entrada.path().filename(), COMO_ESTA, erro);
    if (!erro) continue;
    std::string motivo = erro.message();
    fs::remove_all(copiaDoPrograma, erro);  // a partial copy is no copy
    throw std::runtime_error("não consegui guardar " + u8(entrada.path()) + ": " + motivo);
  }
  registrar("programa anterior guardado em " + u8(copiaDoPrograma) + " (" +
            mb(medir(copiaDoPrograma).bytes) + ")");
}

}  // namespace

Copias nomearCopias(const fs::path& raiz, std::time_t agora) {
  std::tm local{};
  localtime_r(&agora, &local);
  char carimbo[32];
  std::strftime(carimbo, sizeof carimbo, "%Y%m%d-%H%M%S", &local);
  fs::path copias = raiz / "copias";
  // Two runs in the same second each get a folder of their own.
  fs::path dosDados = copias / ("antes-da-atualizacao-" + std::string(carimbo));
  std::error_code erro;
  for (int n = 2; fs::exists(fs::symlink_status(dosDados, erro)); n++)
    dosDados = copias / ("antes-da-atualizacao-" + std::string(carimbo) + "-" + std::to_string(n));
  return {dosDados, copias / "programa-anterior"};
}

int copiarDados(const fs::path& raiz, const Produto& p, const fs::path& copiaDosDados) {
  if (p.dados.empty()) return CONTINUA;
  try {
    diz("Cópia de segurança", "Guardando uma cópia dos dados (" + p.dadosTexto + ")...", -1);
    apagarSeInterrompido(copiaDosDados);
    bool copiou = copiarTodosOsDados(raiz, p, copiaDosDados);
    esquecerSeInterrompido(copiaDosDados);
    if (copiou && !aberta())
      std::cout << "Cópia de segurança dos dados: " << u8(copiaDosDados) << "\n";
  } catch (const std::exception& e) {
    esquecerSeInterrompido(copiaDosDados);
    return falha(std::string("cópia de segurança dos dados: ") + e.what());
  }
  return CONTINUA;
}

int copiarPrograma(const fs::path& raiz, const Produto& p, bool instalacaoNova,
                   const fs::path& copiaDoPrograma) {
  if (instalacaoNova) return CONTINUA;
  try {
    diz("Cópia de segurança",
        "Guardando uma cópia do programa atual (para voltar, se algo falhar)...", -1);
    copiarTodoOPrograma(raiz, p, copiaDoPrograma);
  } catch (const std::exception& e) {
    return falha(std::string("cópia do programa atual: ") + e.what());
  }
  return CONTINUA;
}
