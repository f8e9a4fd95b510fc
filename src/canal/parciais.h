#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// Unfinished package downloads, kept per user so that the next run resumes
// them: $XDG_CACHE_HOME/Quorbit/<product id>/<published SHA-256>.parcial
// (~/.cache when XDG_CACHE_HOME is not set), folders 0700. The package is
// written there from its first byte, so whatever ends a run (a kill, a
// closed terminal) leaves what arrived for the next one.
//
// Every folder on the way must be a real folder owned by the running user
// and writable by nobody else, and every entry is reached from its folder's
// descriptor without following links: a cache that someone else can change
// is not used at all.

class Parcial {
 public:
  // Opens (creating when missing) the product's partial package. When the
  // cache cannot be used, aberto() is false and `recusa` says why.
  Parcial(const std::string& idProduto, const std::string& sha256);
  ~Parcial();
  Parcial(const Parcial&) = delete;
  Parcial& operator=(const Parcial&) = delete;

  bool aberto() const { return fd >= 0; }
  int descritor() const { return fd; }
  const std::filesystem::path& caminho() const { return lugar; }
  std::string recusa;

  // Removes the file: it can no longer serve.
  void descartar();
  // Lets go of the descriptor and the lock; the file stays.
  void fechar();

 private:
  int pastaDoProduto = -1;
  int fd = -1;
  std::string nome;
  std::filesystem::path lugar;
};

// Removes, without following any link and without leaving each product's
// folder, the partials that can no longer serve: any of the product's other
// than `manter` and its index (that package is no longer published), and
// any older than 30 days. The bases stay.
void limparParciais(const std::string& idProduto, const std::string& manter);

// The base: the package of the version installed last and its index, kept
// in the product's folder of the same cache (with the same rules) so that
// the next update fetches only the parts that changed.
inline const char BASE_DO_PACOTE[] = "base.tar.gz";
inline const char BASE_DO_INDICE[] = "base.indice";

// The index of the package being downloaded, beside its partial.
std::string nomeDoIndiceParcial(const std::string& sha256);

// Opens, for reading, a file of the product's folder that is a regular
// file of this user with no other link; -1 when there is none or it
// cannot be trusted.
int abrirDoCache(const std::string& idProduto, const std::string& nome);

// Writes the file of the product's folder whole (through a temporary name).
bool gravarNoCache(const std::string& idProduto, const std::string& nome,
                   const std::string& texto);

// Removes a file of the product's folder.
void apagarDoCache(const std::string& idProduto, const std::string& nome);

// The package of the version just installed (the partial of sha256 and its
// index) becomes the product's base; the previous base goes. A package
// without its index would never serve: then there is no base.
void guardarBase(const std::string& idProduto, const std::string& sha256);

// The product's base goes (its last installation was removed).
void removerBase(const std::string& idProduto);
