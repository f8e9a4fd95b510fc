/*
 * Checks the text helpers on literal inputs: trimming, unquoting, base64 decoding, whole-file
 * reading and lowercasing. The decoder and the file reader have no separate failure signal: both
 * answer with an empty result, so refused input looks the same as empty input. The tests share no
 * state, and the one that reads files works in its own folder under the temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comum/texto.h"

namespace fs = std::filesystem;

TEST(Texto, aparadoTiraEspacosDasPontas) {
  EXPECT_EQ(aparado("  1.2.3\r\n"), "1.2.3");
  EXPECT_EQ(aparado("\t\v\f a b \n"), "a b");
  EXPECT_EQ(aparado(" \t\r\n"), "");
  EXPECT_EQ(aparado(""), "");
}

TEST(Texto, semAspasTiraAspasEEspacosDasPontas) {
  EXPECT_EQ(semAspas("'/home/ana/Meus Sistemas' "), "/home/ana/Meus Sistemas");
  EXPECT_EQ(semAspas("\" /opt/x\"  "), "/opt/x");
  EXPECT_EQ(semAspas("/casa/d'agua"), "/casa/d'agua");
  EXPECT_EQ(semAspas(" '\" \"' "), "");
  EXPECT_EQ(semAspas("\t/x\t"), "\t/x\t");  // only spaces and quotes go
}

TEST(Texto, base64Decodifica) {
  const std::string chave = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  auto bytes = base64Decodifica(chave);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[0], 0xd7);
  EXPECT_EQ(bytes[31], 0x1a);
  // 43 characters carry 258 bits: 32 bytes and 2 spare bits, which are dropped.
  EXPECT_EQ(base64Decodifica(chave.substr(0, 43)), bytes);  // without padding
  // A line break or space inside the text refuses all of it, while what follows the "=" in
  // "QUJD=garbage!!" is ignored.
  EXPECT_TRUE(base64Decodifica(chave.substr(0, 20) + "\n" + chave.substr(20)).empty());
  EXPECT_TRUE(base64Decodifica("QUJD LQ==").empty());
  EXPECT_EQ(base64Decodifica("QUJD=garbage!!"), (std::vector<uint8_t>{'A', 'B', 'C'}));
  EXPECT_EQ(base64Decodifica("+/+/"), (std::vector<uint8_t>{0xfb, 0xff, 0xbf}));
  EXPECT_TRUE(base64Decodifica("").empty());
  EXPECT_EQ(base64Decodifica("QQ"), (std::vector<uint8_t>{'A'}));
}

TEST(Texto, lerArquivoLeBytesCrusOuNada) {
  fs::path pasta = fs::path(testing::TempDir()) / "lerArquivo";
  fs::create_directories(pasta);
  // The explicit length 5 keeps the NUL and the "b" after it; built from the bare literal, the
  // string would end at "\n".
  std::string conteudo("a\r\n\0b", 5);
  std::ofstream(pasta / "f", std::ios::binary) << conteudo;
  EXPECT_EQ(lerArquivo(pasta / "f"), conteudo);
  EXPECT_EQ(lerArquivo(pasta / "nao-existe"), "");
  EXPECT_EQ(lerArquivo(pasta), "");  // a folder reads as nothing
}

TEST(Texto, minusculasSoMudaLetrasAscii) {
  EXPECT_EQ(minusculas("INSTALADOR"), "instalador");
  EXPECT_EQ(minusculas("DB-Backup"), "db-backup");
  EXPECT_EQ(minusculas("AÇÃO É"), "aÇÃo É");  // bytes above 127 stay
}
