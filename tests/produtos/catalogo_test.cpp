/*
 * Fixes the product table as a contract: five entries, their order, their ids and the texts that
 * other code builds paths and messages from. The table is one object that each call returns again,
 * so references and pointers to its entries can be kept. Lookup hands out a pointer into that same
 * table, or null when no id matches.
 */
#include <gtest/gtest.h>

#include "produtos/catalogo.h"

TEST(Catalogo, cincoProdutosNaOrdemFixaComEnderecosEstaveis) {
  const auto& lista = produtos();
  ASSERT_EQ(lista.size(), 5u);
  const char* ids[] = {"vinora-clin", "a-domia", "a-fisco", "a-credi", "atarvo-impressor"};
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(lista[i].id, ids[i]);
    // Compares addresses, not contents: a lookup that returned a copy would fail here.
    EXPECT_EQ(acharProduto(ids[i]), &lista[i]);
  }
  EXPECT_EQ(&produtos(), &lista);
  EXPECT_EQ(&produtos()[2], &lista[2]);
}

TEST(Catalogo, buscaSoPeloIdExato) {
  // Near misses: a folder name, a display name, another letter case, a trailing space and the
  // empty text.
  for (const char* outro : {"AtarvoImpressor", "Vinora Clin", "A-DOMIA", "a-domia ", ""})
    EXPECT_EQ(acharProduto(outro), nullptr) << outro;
}

TEST(Catalogo, linhasConferem) {
  const Produto& v = *acharProduto("vinora-clin");
  EXPECT_EQ(v.nome, "Vinora Clin");
  EXPECT_EQ(v.base, "VinoraClin");
  EXPECT_EQ(v.script, "vinoraclin.sh");
  EXPECT_EQ(v.dados, (std::vector<std::string>{"db", "db-backup"}));
  EXPECT_EQ(v.dadosTexto, "db e db-backup");
  const Produto& a = *acharProduto("atarvo-impressor");
  EXPECT_EQ(a.nome, "a-tarvo Impressor");
  EXPECT_EQ(a.script, "a-tarvo-impressor.sh");
  EXPECT_TRUE(a.dados.empty());
  EXPECT_EQ(a.dadosTexto, "");
  for (const char* id : {"a-domia", "a-fisco", "a-credi"}) {
    const Produto& p = *acharProduto(id);
    EXPECT_EQ(p.nome, p.id);
    EXPECT_EQ(p.base, p.id);
  }
}
