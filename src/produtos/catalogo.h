#pragma once
#include <string>
#include <vector>

// One product of the maker, as the installer knows it.
struct Produto {
  std::string id;               // --produto, release URL, registry key, produto.txt
  std::string nome;             // shown to the user
  std::string descricao;        // desktop shortcut comment
  std::string base;             // default folder under HOME
  std::string programaWindows;  // these three only mark an installation
  std::string programaMac;
  std::string script;           // Linux launcher inside the system folder
  std::string pastaTemporaria;  // general installer's work folder prefix
  std::vector<std::string> dados;  // user data folders: never replaced
  std::string dadosTexto;          // the data folders as one phrase
};

// The five products, in a fixed order; rows never move.
const std::vector<Produto>& produtos();

// Exact, case-sensitive lookup by id; null when absent.
const Produto* acharProduto(const std::string& id);

// The identifiers, in catalogue order, joined by ", " with ultimo before the last.
std::string idsDosProdutos(const std::string& ultimo = ", ");
