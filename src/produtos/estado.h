#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "produtos/catalogo.h"
#include "produtos/instalacao.h"

// One line of the per-user registry of installations.
struct Registrada {
  std::string id;
  std::filesystem::path pasta;
};

// XDG_CONFIG_HOME (or HOME/.config, or /.config) / Quorbit / instalacoes.txt.
std::filesystem::path arquivoInstalacoes();
// The user's own log, for the runs that have no installation's log yet:
// XDG_STATE_HOME (when absolute, or HOME/.local/state) / Quorbit /
// instalador.log; empty without either.
std::filesystem::path logDoUsuario();
// Absolute, links of the existing part resolved, "." and ".." gone; the
// folder itself when that fails. Two spellings of one folder compare equal.
std::filesystem::path pastaCanonica(const std::filesystem::path& pasta);
std::vector<Registrada> lerInstalacoes();
// Appends the installation unless the same product and folder (canonically) are there.
void registrarInstalacao(const Produto& p, const std::filesystem::path& raiz);
// Takes out the lines of this product and folder (canonically), leaving the
// others as they were; false when the registry could not be rewritten.
bool esquecerInstalacao(const Produto& p, const std::filesystem::path& raiz);

// "versao.txt" when it holds a valid version (trimmed), else "" with 0.0.0.
std::string lerVersaoInstalada(const Instalacao& i, int numeros[3]);
// An installed version as the user reads it: "nenhuma" for none.
std::string textoDaVersao(const std::string& versaoInstalada);
// "produto.txt", trimmed; "" when missing.
std::string lerProdutoMarcado(const Instalacao& i);
// Installed without the installer: no version, but the launcher is there.
bool semRegistro(const std::string& versaoInstalada, const std::filesystem::path& raiz,
                 const Produto& p);
// The folders where the product may be installed, each once however it
// was spelled: its default folder first, then the registered ones.
std::vector<std::filesystem::path> pastasCandidatas(const Produto& p,
                                                    const std::vector<Registrada>& registro);
// One installation of a product found on this computer.
struct Achada {
  std::filesystem::path pasta;  // as listed among the candidates
  std::string versao;           // a valid version
};
// The candidate folders that hold p: a valid version and no other
// product's marker.
std::vector<Achada> instalacoesDe(const Produto& p, const std::vector<Registrada>& registro);
// "versao.txt" and "produto.txt"; false when "versao.txt" could not be written.
bool gravarMarcadores(const Instalacao& i, const std::string& versao, const Produto& p);
