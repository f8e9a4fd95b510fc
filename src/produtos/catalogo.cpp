/*
 * Keeps the product table and answers from it the lookup by id and the joined list of ids. Both go
 * through produtos(), so they see the same rows in the same order.
 */
#include "produtos/catalogo.h"

const std::vector<Produto>& produtos() {
  // Built on the first call and kept until the program ends, so the pointers acharProduto hands
  // out stay valid.
  static const std::vector<Produto> lista = {
      {"vinora-clin", "Vinora Clin", "consultório de psicologia", "VinoraClin", "VinoraClin.exe",
       "VinoraClin.app", "vinoraclin.sh", "vinoraclin-instalacao", {"db", "db-backup"},
       "db e db-backup"},
      {"a-domia", "a-domia", "locação, venda e condomínio", "a-domia", "aDomia.exe", "aDomia.app",
       "adomia.sh", "adomia-instalacao", {"db", "db-backup"}, "db e db-backup"},
      {"a-fisco", "a-fisco", "emissão de nota fiscal de serviço (NFS-e)", "a-fisco", "aFisco.exe",
       "aFisco.app", "afisco.sh", "afisco-instalacao", {"db", "db-backup"}, "db e db-backup"},
      {"a-credi", "a-credi", "consulta de crédito no SPC Brasil (gratuito)", "a-credi",
       "aCredi.exe", "aCredi.app", "acredi.sh", "acredi-instalacao", {"db", "db-backup"},
       "db e db-backup"},
      {"atarvo-impressor", "a-tarvo Impressor", "impressão do a-tarvo", "AtarvoImpressor",
       "a-tarvo-impressor.exe", "a-tarvo-impressor.app", "a-tarvo-impressor.sh",
       "atarvo-impressor-instalacao", {}, ""},
  };
  return lista;
}

const Produto* acharProduto(const std::string& id) {
  for (const Produto& p : produtos())
    if (p.id == id) return &p;
  return nullptr;
}

std::string idsDosProdutos(const std::string& ultimo) {
  std::string lista;
  const std::vector<Produto>& todos = produtos();
  // With five rows and ultimo " ou ", i = 0 adds no separator, 1 to 3 add ", " and 4 adds " ou ";
  // a lone row gets none, as i == 0 is tested first.
  for (size_t i = 0; i < todos.size(); i++)
    lista += (i == 0 ? "" : i + 1 == todos.size() ? ultimo : ", ") + todos[i].id;
  return lista;
}
