#include "canal/download.h"

#include <gtest/gtest.h>


#include "tela/terminal.h"
#include "transacao/rascunho.h"

TEST(Download, textoDoAndamento) {
  EXPECT_EQ(textoDoAndamento(0, 1), "0.0 de 0.0 MB");  // unknown size: total of one byte
  EXPECT_EQ(textoDoAndamento(1572864, 3145728), "1.5 de 3.0 MB");
  EXPECT_EQ(textoDoAndamento(5242880, 1048576), "5.0 de 1.0 MB");  // more than announced
  EXPECT_LE(textoDoAndamento(UINTMAX_MAX, 1e300).size(), 63u);
}

// A curl stand-in on the PATH sends the package in three steps, then
// reports its end as the real one is told to. Partial packages would go
// to a scratch cache.
class DownloadNaTela : public Rascunho {
 protected:
  std::string pathOriginal = std::getenv("PATH");
  void SetUp() override {
    Rascunho::SetUp();
    fs::path bin = pasta / "bin";
    escrever(bin / "curl",
             "#!/bin/sh\n"
             "while [ $# -gt 1 ]; do [ \"$1\" = --url ] && url=$2; shift; done\n"
             "for i in 1 2 3; do head -c 1048576 /dev/zero; sleep 0.4; done\n"
             "echo \"@@instalador 200 $url\" >&2\n");
    fs::permissions(bin / "curl", fs::perms(0755), fs::perm_options::replace);
    setenv("PATH", (bin.string() + ":" + pathOriginal).c_str(), 1);
    setenv("XDG_CACHE_HOME", (pasta / "cache").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", pathOriginal.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    Tela::detalhe::ligada() = false;
    Rascunho::TearDown();
  }
};

TEST_F(DownloadNaTela, desenhaOArquivoQueCresce) {
  Lancamento l;
  l.versaoPublicada = "2.0.0";
  l.url = "https://127.0.0.1:1/p.tar.gz";
  l.tamanho = 3 * 1048576;
  int status;
  std::string saida;
  PacoteBaixado baixado;
  fs::path arquivo = pasta / "pacote.tar.gz";
  {
    Captura tela(24, 80);
    Tela::detalhe::ligada() = true;
    FaceDaTela naTela;
    status = baixarPacote(naTela, l, arquivo, vinora->id, vinora->nome, baixado);
    Tela::detalhe::ligada() = false;
    saida = tela.saida();
  }
  EXPECT_EQ(status, -1);
  // Written in the cache's partial from the first byte; the work folder holds no copy.
  EXPECT_EQ(arquivo, pasta / "cache" / "Quorbit" / vinora->id / ".parcial");
  EXPECT_FALSE(fs::exists(pasta / "pacote.tar.gz"));
  EXPECT_EQ(fs::file_size(arquivo), 3u * 1048576);
  EXPECT_EQ(baixado.bytes, 3u * 1048576);
  // Redrawn while the file grows (curl takes at least 1.2 s here).
  std::vector<int> vistos;  // the megabytes shown in each "N.0 de 3.0 MB"
  const std::string total = ".0 de 3.0 MB";
  for (size_t i = saida.find(total); i != std::string::npos; i = saida.find(total, i + 1))
    if (i > 0 && saida[i - 1] >= '0' && saida[i - 1] <= '3') vistos.push_back(saida[i - 1] - '0');
  EXPECT_GE(vistos.size(), 2u) << saida;
  EXPECT_TRUE(std::is_sorted(vistos.begin(), vistos.end()));
  EXPECT_NE(saida.find("Baixando o Vinora Clin 2.0.0..."), std::string::npos);
  EXPECT_NE(saida.find("Esc cancela"), std::string::npos);
}
