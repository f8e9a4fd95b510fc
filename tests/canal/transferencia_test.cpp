#include "canal/transferencia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apoio/pasta_de_teste.h"

namespace fs = std::filesystem;

namespace {

const std::string URL = "https://127.0.0.1:1/pacote.tar.gz";

void escrever(const fs::path& arquivo, const std::string& conteudo) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << conteudo;
}

std::string ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the real curl prints on its standard error at the end (--write-out).
std::string marca(int codigo, const std::string& url = URL) {
  return "@@instalador " + std::to_string(codigo) + " " + url + "\n";
}

// Bytes of every value, NUL and line ends included.
std::string binario(size_t tamanho) {
  std::string s(tamanho, '\0');
  for (size_t i = 0; i < tamanho; i++) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// An environment variable put back as it was when the test ends.
class Variavel {
 public:
  explicit Variavel(const char* nome) : nome_(nome) {
    const char* valor = std::getenv(nome);
    if (valor) antes_ = valor;
    havia_ = valor != nullptr;
  }
  ~Variavel() {
    if (havia_)
      setenv(nome_, antes_.c_str(), 1);
    else
      unsetenv(nome_);
  }

 private:
  const char* nome_;
  std::string antes_;
  bool havia_;
};

// A curl stand-in first on the PATH: it notes its arguments, writes the
// chosen body to its standard output and the chosen lines to its standard
// error, then runs the rest of its script (by default it exits with the
// chosen status).
class Transferir : public testing::Test {
 protected:
  fs::path pasta;
  Variavel path{"PATH"};
  Variavel semDados{"INSTALADOR_SEGUNDOS_SEM_DADOS"};

  void SetUp() override {
    pasta = pastaDeTeste("transferencia");
    fs::create_directories(pasta / "bin");
    setenv("PATH", ((pasta / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    unsetenv("INSTALADOR_SEGUNDOS_SEM_DADOS");
  }
  void TearDown() override { fs::remove_all(pasta); }

  void curl(const std::string& corpo, const std::string& erros, int status) {
    curlComScript(corpo, erros, "exit " + std::to_string(status) + "\n");
  }
  void curlComScript(const std::string& corpo, const std::string& erros,
                     const std::string& depois) {
    escrever(pasta / "corpo", corpo);
    escrever(pasta / "erros", erros);
    std::string d = pasta.string();
    escrever(pasta / "bin" / "curl", "#!/bin/sh\n"
                                     "printf '%s\\n' \"$@\" > '" + d + "/argumentos'\n"
                                     "cat '" + d + "/corpo'\n"
                                     "cat '" + d + "/erros' >&2\n" + depois);
    chmod((pasta / "bin" / "curl").c_str(), 0755);
  }

  static Pedido pedido(uint64_t limite = 1 << 30) {
    Pedido p;
    p.url = URL;
    p.limite = limite;
    return p;
  }
};

}  // namespace

TEST_F(Transferir, corpoGuardadoInteiro) {
  // More than the pipe holds: it comes in several reads.
  std::string corpo = binario(3 * 1048576 + 7);
  curl(corpo, marca(200), 0);
  std::string texto;
  Transferencia t = transferirTexto(pedido(corpo.size()), texto);
  EXPECT_EQ(t.fim, Fim::completa);
  EXPECT_EQ(t.statusCurl, 0);
  EXPECT_EQ(t.codigoHttp, 200);
  EXPECT_EQ(t.bytes, corpo.size());
  EXPECT_TRUE(texto == corpo);
  EXPECT_EQ(t.erros, "");
}

// The URL goes last, after --url, so it can never be read as an option;
// only https, also after a redirection; the request's own options before.
TEST_F(Transferir, argumentosDoCurl) {
  curl("", marca(200, "-K/etc/x"), 0);
  Pedido p = pedido();
  p.url = "-K/etc/x";
  p.opcoes = {"--max-time", "30"};
  std::string texto;
  transferirTexto(p, texto);
  std::vector<std::string> a;
  std::istringstream linhas(ler(pasta / "argumentos"));
  for (std::string linha; std::getline(linhas, linha);) a.push_back(linha);
  ASSERT_GE(a.size(), 6u);
  EXPECT_EQ(a.front(), "-q");  // first, or ~/.curlrc is read
  EXPECT_EQ(a[a.size() - 2], "--url");
  EXPECT_EQ(a.back(), "-K/etc/x");
  auto depoisDe = [&](const std::string& opcao) {
    for (size_t i = 0; i + 1 < a.size(); i++)
      if (a[i] == opcao) return a[i + 1];
    return std::string("(ausente)");
  };
  EXPECT_EQ(depoisDe("--proto"), "=https");
  EXPECT_EQ(depoisDe("--proto-redir"), "=https");
  EXPECT_EQ(depoisDe("--max-time"), "30");
  EXPECT_EQ(std::count(a.begin(), a.end(), "-K/etc/x"), 1);
}

TEST_F(Transferir, comoTermina) {
  struct Caso {
    const char* nome;
    std::string corpo, erros;
    int status;
    uint64_t limite;
    Fim fim;
    int codigoHttp;
    const char* errosGuardados;
  } casos[] = {
      {"tudo certo", "abc", marca(200), 0, 3, Fim::completa, 200, ""},
      {"um byte além do limite", "abcd", marca(200), 0, 3, Fim::grandeDemais, 0, ""},
      {"erro HTTP",
       "", "curl: (22) The requested URL returned error: 404\n" + marca(404), 22, 100,
       Fim::curlFalhou, 404, "curl: (22) The requested URL returned error: 404\n"},
      {"sem conexão", "", "curl: (7) Failed to connect\n" + marca(0), 7, 100, Fim::curlFalhou, 0,
       "curl: (7) Failed to connect\n"},
      {"status sem a marca", "", "", 28, 100, Fim::curlFalhou, 0, ""},
      // A redirection ends curl (at most zero hops): its address is judged
      // before anything goes there.
      {"outro site", "", marca(301, "https://outro.exemplo/pacote.tar.gz"), 47, 100,
       Fim::outroEndereco, 301, ""},
      {"outra porta", "", marca(301, "https://127.0.0.1:2/pacote.tar.gz"), 47, 100,
       Fim::outroEndereco, 301, ""},
      {"site que só começa igual", "", marca(302, "https://127.0.0.1:1.exemplo/p"), 47, 100,
       Fim::outroEndereco, 302, ""},
      {"usuário no endereço", "", marca(302, "https://127.0.0.1:1@outro.exemplo/p"), 47, 100,
       Fim::outroEndereco, 302, ""},
      {"http no mesmo site", "", marca(301, "http://127.0.0.1:1/pacote.tar.gz"), 1, 100,
       Fim::curlFalhou, 301, ""},
      // Followed hop after hop (this curl always redirects), five at most.
      {"outro caminho no mesmo site, sempre", "", marca(301, "HTTPS://127.0.0.1:1/outro/caminho"),
       47, 100, Fim::curlFalhou, 301, ""},
      {"o status do curl antes do endereço", "", marca(500, "https://outro.exemplo/"), 22, 100,
       Fim::curlFalhou, 500, ""},
      {"marca logo depois de uma mensagem", "abc", "aviso sem fim de linha" + marca(200), 0, 100,
       Fim::completa, 200, "aviso sem fim de linha\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    curl(c.corpo, c.erros, c.status);
    std::string texto;
    Transferencia t = transferirTexto(pedido(c.limite), texto);
    EXPECT_EQ(t.fim, c.fim) << motivo(t);
    EXPECT_EQ(texto.size(), t.bytes);
    // Stopped early, curl's standard error may not have been read yet.
    if (c.fim != Fim::grandeDemais) {
      EXPECT_EQ(t.statusCurl, c.status);
      EXPECT_EQ(t.codigoHttp, c.codigoHttp);
      EXPECT_EQ(t.erros, c.errosGuardados);
      EXPECT_EQ(texto, c.corpo);
    }
  }
}

// Stopped at the limit: not one byte more is kept than it allows.
TEST_F(Transferir, grandeDemaisNoMeio) {
  std::string corpo = binario(3 * 1048576);
  curl(corpo, marca(200), 0);
  std::string texto;
  Transferencia t = transferirTexto(pedido(1048576 + 10), texto);
  EXPECT_EQ(t.fim, Fim::grandeDemais);
  EXPECT_LE(t.bytes, 1048576u + 10);
  EXPECT_EQ(texto.size(), t.bytes);
  EXPECT_TRUE(corpo.compare(0, texto.size(), texto) == 0);
}

// The bytes that could not be kept end the transfer and are not counted.
TEST_F(Transferir, naoGuardou) {
  std::string corpo = binario(3 * 1048576);
  curlComScript(corpo, "", "exec sleep 30\n");
  Pedido p = pedido();
  uint64_t guardados = 0;
  p.receber = [&](const char*, size_t n) {
    if (guardados > 0) return false;
    guardados += n;
    return true;
  };
  Transferencia t = transferir(p);
  EXPECT_EQ(t.fim, Fim::naoGuardou);
  EXPECT_EQ(t.bytes, guardados);
  EXPECT_EQ(t.statusCurl, -1);  // stopped by the installer
}

// curl's closing lines (OpenSSL's verdict, the headers' size) tell apart
// causes that share one curl status.
TEST_F(Transferir, causasDeUmMesmoStatus) {
  struct Caso {
    const char* nome;
    int status;
    std::string fimDoCurl;
    const char* motivo;
  } casos[] = {
      {"cadeia confiável, nome errado", 60, "@@instalador-conexao 1 0\n",
       "o certificado não é deste site."},
      {"nome errado, conferido pelo OpenSSL", 60, "@@instalador-conexao 62 0\n",
       "o certificado não é deste site."},
      {"outra autoridade", 60, "@@instalador-conexao 20 0\n",
       "o certificado do site não é confiável."},
      {"cabeçalhos além do limite do curl", 56, "@@instalador-conexao 0 307957\n",
       "a resposta do site veio quebrada (cabeçalhos grandes demais?)."},
      {"conexão cortada no meio do corpo", 56, "@@instalador-conexao 0 43\n",
       "a conexão com o site caiu no meio da resposta."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    curl("", "curl: (" + std::to_string(c.status) + ") in English\n" + marca(200) + c.fimDoCurl,
         c.status);
    std::string texto;
    Transferencia t = transferirTexto(pedido(), texto);
    EXPECT_EQ(t.fim, Fim::curlFalhou);
    EXPECT_EQ(t.erros, "curl: (" + std::to_string(c.status) + ") in English\n");
    EXPECT_EQ(motivo(t), c.motivo);
  }
}

// A curl stand-in that answers by address: redirections on the same site
// and to another one, an address that answers, and two slow hops.
class Saltos : public Transferir {
 protected:
  void SetUp() override {
    Transferir::SetUp();
    std::string d = pasta.string();
    escrever(pasta / "bin" / "curl",
             "#!/bin/sh\n"
             "while [ $# -gt 1 ]; do [ \"$1\" = --url ] && url=$2; shift; done\n"
             "echo \"$url\" >> '" + d + "/enderecos'\n"
             "case $url in\n"
             "  */a) echo '@@instalador 302 https://127.0.0.1:1/b' >&2; exit 47;;\n"
             "  */b) printf 'corpo de b'; echo '@@instalador 200 ' >&2;;\n"
             "  */c) echo '@@instalador 301 https://outro.exemplo/d' >&2; exit 47;;\n"
             "  */lento1) sleep 2; echo '@@instalador 302 https://127.0.0.1:1/lento2' >&2; exit 47;;\n"
             "  */lento2) sleep 2; printf fim; echo '@@instalador 200 ' >&2;;\n"
             "esac\n");
    chmod((pasta / "bin" / "curl").c_str(), 0755);
  }

  Pedido em(const std::string& caminho, std::string& texto) {
    Pedido p = pedido();
    p.url = "https://127.0.0.1:1/" + caminho;
    p.receber = [&texto](const char* dados, size_t n) {
      texto.append(dados, n);
      return true;
    };
    return p;
  }

  std::string enderecos() { return ler(pasta / "enderecos"); }
};

// The scan follows a redirection as one query does, side by side with the
// others, and never contacts another site.
TEST_F(Saltos, buscaSegueRedirecionamentos) {
  std::string textos[3];
  std::vector<Transferencia> ts =
      transferirJuntos({em("a", textos[0]), em("c", textos[1]), em("b", textos[2])});
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_EQ(ts[0].fim, Fim::completa) << motivo(ts[0]);
  EXPECT_EQ(textos[0], "corpo de b");
  EXPECT_EQ(ts[1].fim, Fim::outroEndereco);
  EXPECT_EQ(textos[1], "");
  EXPECT_EQ(ts[2].fim, Fim::completa);
  EXPECT_EQ(textos[2], "corpo de b");
  std::string vistos = enderecos();
  EXPECT_EQ(std::count(vistos.begin(), vistos.end(), '\n'), 4) << vistos;
  EXPECT_NE(vistos.find("https://127.0.0.1:1/a\n"), std::string::npos) << vistos;
  EXPECT_EQ(vistos.find("outro.exemplo"), std::string::npos) << vistos;
}

// Each hop waits for its own answer a whole stall window; the scan as a
// whole gets one window, hops included.
TEST_F(Saltos, cadaSaltoTemSuaJanela) {
  std::string texto;
  Pedido p = em("lento1", texto);
  p.segundosSemDados = 3;  // each hop is silent 2 s; both together, 4 s
  Transferencia t = transferir(p);
  EXPECT_EQ(t.fim, Fim::completa) << motivo(t);
  EXPECT_EQ(texto, "fim");

  texto.clear();
  std::vector<Transferencia> ts = transferirJuntos({p});
  EXPECT_EQ(ts[0].fim, Fim::parada);
  EXPECT_EQ(texto, "");
}

// Silence, or a byte now and then, stops the transfer after the stall
// limit; a kilobyte now and then does not.
TEST_F(Transferir, semDados) {
  struct Caso {
    const char* nome;
    const char* script;
    int segundos;
    Fim fim;
  } casos[] = {
      // Each script ends on its own in the end, so a missed stall fails
      // instead of hanging the test.
      {"mudo", "exec sleep 30\n", 1, Fim::parada},
      {"um byte de vez em quando", "for i in $(seq 50); do printf x; sleep 0.2; done\n", 1,
       Fim::lenta},
      {"um kilobyte de vez em quando",
       "for i in 1 2 3 4 5 6 7 8; do head -c 1100 /dev/zero; sleep 0.2; done\n", 2,
       Fim::completa},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    curlComScript("", marca(200), c.script);
    Pedido p = pedido();
    p.segundosSemDados = c.segundos;
    std::string texto;
    Transferencia t = transferirTexto(p, texto);
    EXPECT_EQ(t.fim, c.fim) << motivo(t);
    if (c.fim != Fim::completa) {
      EXPECT_EQ(t.statusCurl, -1);
    } else {
      EXPECT_EQ(t.bytes, 8 * 1100u);
    }
  }
}

// Only curl's messages are kept, one line each and without controls; its
// progress bar and the end marker are not messages.
TEST_F(Transferir, mensagensSemControles) {
  std::string erros =
      "######                                            10.0%\r"
      "##########################                        50.0%\r"
      "curl: (56) Recv failure: \x1b[31mConnection reset\x07 by \x7fpeer\r\n"
      "\xc2\x9b" "2Jo site disse:\tolá\x1b]0;título\x07\n" +
      marca(0);
  for (bool mostrar : {false, true}) {
    SCOPED_TRACE(mostrar ? "mostrando" : "calado");
    curl("", erros, 56);
    Pedido p = pedido();
    p.mostrarErros = mostrar;
    std::string texto;
    testing::internal::CaptureStderr();
    Transferencia t = transferirTexto(p, texto);
    std::string mostrado = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.fim, Fim::curlFalhou);
    EXPECT_EQ(t.statusCurl, 56);
    EXPECT_EQ(t.erros,
              "curl: (56) Recv failure: [31mConnection reset by peer\n"
              "2Jo site disse: olá]0;título\n");
    for (char c : t.erros) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f) || c < 0) << int(c);
    if (mostrar) {
      EXPECT_NE(mostrado.find("Recv failure: [31mConnection reset by peer\n"), std::string::npos)
          << mostrado;
      EXPECT_NE(mostrado.find("2Jo site disse: olá]0;título\n"), std::string::npos) << mostrado;
      EXPECT_EQ(mostrado.find('\x1b'), std::string::npos);
      EXPECT_EQ(mostrado.find("@@instalador"), std::string::npos);
    } else {
      EXPECT_EQ(mostrado, "");
    }
  }
}

TEST(Transferencia, motivo) {
  Variavel semDados("INSTALADOR_SEGUNDOS_SEM_DADOS");
  unsetenv("INSTALADOR_SEGUNDOS_SEM_DADOS");
  auto t = [](Fim fim, int statusCurl = -1, int codigoHttp = 0) {
    Transferencia r;
    r.fim = fim;
    r.statusCurl = statusCurl;
    r.codigoHttp = codigoHttp;
    return r;
  };
  struct Caso {
    Transferencia t;
    const char* motivo;
  } casos[] = {
      {t(Fim::parada), "nada chegou do site em 60 segundos."},
      {t(Fim::grandeDemais, -1), "o site mandou mais do que o tamanho publicado."},
      {t(Fim::outroEndereco, 0, 200), "o site mandou para outro endereço."},
      {t(Fim::naoGuardou), "não consegui gravar o que chegou (o disco está cheio?)."},
      {t(Fim::interrompida), "interrompido pelo usuário (Ctrl-C)."},
      {t(Fim::curlFalhou, 22, 404), "o site respondeu com o erro HTTP 404."},
      {t(Fim::curlFalhou, 60), "o certificado do site não é confiável."},
      {t(Fim::curlFalhou, 1, 301), "o site mandou para um endereço sem https."},
      {t(Fim::curlFalhou, 1, 0), "o endereço não usa https."},
      {t(Fim::lenta), "o site mandou dados devagar demais (menos de 1 KiB/s em 60 segundos)."},
      {t(Fim::curlFalhou, 6), "não encontrei o endereço do site (o nome não existe ou não há DNS)."},
      {t(Fim::curlFalhou, 7), "o site recusou a conexão (o servidor não está no ar?)."},
      {t(Fim::curlFalhou, 28), "o site demorou demais para responder."},
      {t(Fim::curlFalhou, 51), "o certificado não é deste site."},
      {t(Fim::curlFalhou, 56), "a conexão com o site caiu no meio da resposta."},
      {t(Fim::curlFalhou, 33), "o site não aceitou continuar de onde o download parou."},
      {t(Fim::curlFalhou, 47), "o site redirecionou vezes demais."},
      {t(Fim::curlFalhou, 3), "o endereço do site está malformado."},
      {t(Fim::curlFalhou, 18, 200), "sem conexão com o site."},
      {t(Fim::curlFalhou, 127), "o curl terminou com o status 127."},
  };
  for (const Caso& c : casos) EXPECT_EQ(motivo(c.t), c.motivo);

  setenv("INSTALADOR_SEGUNDOS_SEM_DADOS", "5", 1);
  EXPECT_EQ(motivo(t(Fim::parada)), "nada chegou do site em 5 segundos.");
}

TEST(Transferencia, segundosSemDados) {
  Variavel semDados("INSTALADOR_SEGUNDOS_SEM_DADOS");
  unsetenv("INSTALADOR_SEGUNDOS_SEM_DADOS");
  EXPECT_EQ(segundosSemDados(), 60);
  struct Caso {
    const char* valor;
    int segundos;
  } casos[] = {{"1", 1}, {"59", 59}, {"60", 60}, {"600", 60}, {"0", 60}, {"-5", 60}, {"x", 60}};
  for (const Caso& c : casos) {
    setenv("INSTALADOR_SEGUNDOS_SEM_DADOS", c.valor, 1);
    EXPECT_EQ(segundosSemDados(), c.segundos) << c.valor;
  }
}

TEST(Transferencia, conexaoCaiu) {
  auto t = [](Fim fim, int statusCurl) {
    Transferencia r;
    r.fim = fim;
    r.statusCurl = statusCurl;
    return r;
  };
  EXPECT_TRUE(conexaoCaiu(t(Fim::curlFalhou, 7)));
  EXPECT_TRUE(conexaoCaiu(t(Fim::curlFalhou, 18)));
  EXPECT_TRUE(conexaoCaiu(t(Fim::curlFalhou, 56)));
  EXPECT_FALSE(conexaoCaiu(t(Fim::curlFalhou, 22)));  // the site answered
  EXPECT_FALSE(conexaoCaiu(t(Fim::curlFalhou, 60)));
  EXPECT_FALSE(conexaoCaiu(t(Fim::parada, 7)));
  EXPECT_FALSE(conexaoCaiu(t(Fim::completa, 0)));
}
