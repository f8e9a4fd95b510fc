#include "comum/sinais.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "tela/tela.h"

namespace fs = std::filesystem;

namespace {

// A check inside the forked child: on failure it says where on standard
// error and the child exits with 99, which the parent reports.
#define EXIGIR(condicao)                                                          \
  do {                                                                            \
    if (!(condicao)) {                                                            \
      std::fprintf(stderr, "%s:%d: falhou: %s\n", __FILE__, __LINE__, #condicao); \
      _exit(99);                                                                  \
    }                                                                             \
  } while (0)

// Runs passo in a child of its own, so that the signals it raises never
// reach the test program; the child exits 0 when passo returns.
int noFilho(const std::function<void()>& passo) {
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    passo();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string nome(int sinal) {
  switch (sinal) {
    case SIGINT: return "INT";
    case SIGTERM: return "TERM";
    case SIGHUP: return "HUP";
  }
  return std::to_string(sinal);
}

std::string morto(int sinal) { return "morto por " + nome(sinal); }

std::string comoTerminou(int status) {
  if (WIFSIGNALED(status)) return morto(WTERMSIG(status));
  return "saiu com " + std::to_string(WEXITSTATUS(status));
}

std::string nomeDoCaso(const testing::TestParamInfo<int>& caso) { return nome(caso.param); }

// The registered action notes, in a file, whether the work folder and the
// command in course were still there when it ran: actions come first.
char marca[4096];
char trabalhoDaAcao[4096];
pid_t comandoDaAcao = 0;

void marcar() {
  int fd = open(marca, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char visto[2] = {access(trabalhoDaAcao, F_OK) == 0 ? '1' : '0',
                   kill(comandoDaAcao, 0) == 0 ? '1' : '0'};
  ssize_t escritos = write(fd, visto, sizeof visto);
  (void)escritos;
  close(fd);
}

std::string ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void criar(const fs::path& arquivo) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream(arquivo) << "x";
}

void copiar(char (&destino)[4096], const fs::path& origem) {
  std::snprintf(destino, sizeof destino, "%s", origem.c_str());
}

class Sinais : public testing::Test {
 protected:
  fs::path pasta, trabalho;
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "sinais-XXXXXX").string();
    pasta = mkdtemp(modelo.data());
    trabalho = pasta / "trabalho";
    criar(trabalho / "a" / "b" / "c.txt");
    criar(trabalho / "d.txt");
  }
  void TearDown() override { fs::remove_all(pasta); }
};

class EncerrarAExecucao : public Sinais, public testing::WithParamInterface<int> {};

TEST_P(EncerrarAExecucao, limpaTudoEMorrePeloSinal) {
  const int sinal = GetParam();
  fs::path solto = pasta / "copia-pela-metade";
  fs::path esquecido = pasta / "trava";
  criar(solto);
  criar(esquecido);
  copiar(marca, pasta / "marca");
  copiar(trabalhoDaAcao, trabalho);
  int status = noFilho([&] {
    // The session is off: giving the terminal back writes nothing here.
    int saida = open((pasta / "saida").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXIGIR(saida >= 0 && dup2(saida, STDOUT_FILENO) == STDOUT_FILENO);
    SinaisEncerram modo;
    apagarSeInterrompido(trabalho);
    apagarSeInterrompido(solto);
    apagarSeInterrompido(esquecido);
    esquecerSeInterrompido(esquecido);
    aoEncerrar(marcar);
    aoEncerrar(Tela::detalhe::devolverTerminal);
    aoEncerrar(marcar);  // still run once
    comandoDaAcao = criarFilho(0);
    if (comandoDaAcao == 0) {
      for (;;) pause();
    }
    EXIGIR(comandoDaAcao > 0);
    std::ofstream(pasta / "comando") << comandoDaAcao;
    raise(sinal);
    EXIGIR(!"raise voltou");
  });
  pid_t comando = std::atoi(ler(pasta / "comando").c_str());
  ASSERT_GT(comando, 0);
  bool comandoVivo = kill(comando, 0) == 0;
  if (comandoVivo) kill(comando, SIGKILL);

  EXPECT_EQ(comoTerminou(status), morto(sinal));
  EXPECT_FALSE(comandoVivo) << "o comando em curso ficou rodando";
  EXPECT_FALSE(fs::exists(trabalho));
  EXPECT_FALSE(fs::exists(solto));
  EXPECT_TRUE(fs::exists(esquecido));
  EXPECT_EQ(ler(pasta / "marca"), "11") << "a ação roda antes do resto";
  EXPECT_EQ(ler(pasta / "saida"), "");
}

INSTANTIATE_TEST_SUITE_P(Sinais, EncerrarAExecucao, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         nomeDoCaso);

// With the session on, a signal that ends the run leaves the alternate
// screen and puts the terminal back in line mode with echo.
TEST_F(Sinais, encerrarDevolveOTerminalDaSessao) {
  int mestre = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(mestre, 0);
  ASSERT_EQ(grantpt(mestre), 0);
  ASSERT_EQ(unlockpt(mestre), 0);
  int escravo = open(ptsname(mestre), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(escravo, 0);
  int status = noFilho([&] {
    EXIGIR(dup2(escravo, STDIN_FILENO) == STDIN_FILENO);
    EXIGIR(dup2(escravo, STDOUT_FILENO) == STDOUT_FILENO);
    SinaisEncerram modo;
    EXIGIR(iniciarTela());
    termios agora{};
    tcgetattr(STDIN_FILENO, &agora);
    EXIGIR(!(agora.c_lflag & ECHO));
    raise(SIGTERM);
    EXIGIR(!"raise voltou");
  });
  const std::string fecha = "\x1b[?1049l";
  std::string saida;
  char lido[4096];
  pollfd p{mestre, POLLIN, 0};
  while (saida.find(fecha) == std::string::npos && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(mestre, lido, sizeof lido);
    if (n <= 0) break;
    saida.append(lido, static_cast<size_t>(n));
  }
  termios depois{};
  ASSERT_EQ(tcgetattr(escravo, &depois), 0);
  close(escravo);
  close(mestre);

  EXPECT_EQ(comoTerminou(status), morto(SIGTERM));
  EXPECT_NE(saida.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(saida.size() >= fecha.size() ? saida.substr(saida.size() - fecha.size()) : saida,
            fecha);
  EXPECT_TRUE(depois.c_lflag & ECHO);
  EXPECT_TRUE(depois.c_lflag & ICANON);
}

// During the application a signal is only noted; when the scope ends, one
// that nobody took ends the run with its clean-ups.
struct CasoAdiado {
  int sinal;
  bool tratado;
};

class Adiar : public Sinais, public testing::WithParamInterface<CasoAdiado> {};

TEST_P(Adiar, anotaEAoFimEncerraSeNinguemTratou) {
  const CasoAdiado caso = GetParam();
  int status = noFilho([&] {
    SinaisEncerram modo;
    apagarSeInterrompido(trabalho);
    {
      SinaisAdiados adiados;
      EXIGIR(SinaisAdiados::recebido() == 0);
      raise(caso.sinal);
      EXIGIR(SinaisAdiados::recebido() == caso.sinal);
      EXIGIR(fs::exists(trabalho));
      if (caso.tratado) adiados.tratado();
    }
    EXIGIR(SinaisAdiados::recebido() == 0);
  });
  if (caso.tratado) {
    EXPECT_EQ(comoTerminou(status), "saiu com 0");
    EXPECT_TRUE(fs::exists(trabalho));
  } else {
    EXPECT_EQ(comoTerminou(status), morto(caso.sinal));
    EXPECT_FALSE(fs::exists(trabalho));
  }
}

INSTANTIATE_TEST_SUITE_P(Sinais, Adiar,
                         testing::Values(CasoAdiado{SIGINT, false}, CasoAdiado{SIGTERM, false},
                                         CasoAdiado{SIGHUP, false}, CasoAdiado{SIGINT, true},
                                         CasoAdiado{SIGTERM, true}),
                         [](const testing::TestParamInfo<CasoAdiado>& caso) {
                           return nome(caso.param.sinal) + (caso.param.tratado ? "_tratado" : "");
                         });

// One inside another: the inner one notes its own signals; one it leaves
// untaken goes to the outer one, whose own signal comes back intact.
TEST_F(Sinais, adiadosUmDentroDoOutro) {
  int status = noFilho([&] {
    SinaisEncerram modo;
    apagarSeInterrompido(trabalho);
    {
      SinaisAdiados fora;
      raise(SIGHUP);
      {
        SinaisAdiados dentro;
        EXIGIR(SinaisAdiados::recebido() == 0);
        raise(SIGTERM);
        EXIGIR(SinaisAdiados::recebido() == SIGTERM);
        dentro.tratado();
      }
      EXIGIR(SinaisAdiados::recebido() == SIGHUP);
      fora.tratado();
      {
        SinaisAdiados dentro;
        raise(SIGINT);
      }
      EXIGIR(SinaisAdiados::recebido() == SIGINT);
      EXIGIR(fs::exists(trabalho));
    }
    EXIGIR(!"o sinal anotado fora não encerrou");
  });
  EXPECT_EQ(comoTerminou(status), morto(SIGINT));
  EXPECT_FALSE(fs::exists(trabalho));
}

// During a transfer Ctrl-C is only noted, and a later transfer starts
// clean; kill and a closed terminal still end the run. Once the transfer
// is over, Ctrl-C ends the run again.
class Transferir : public Sinais, public testing::WithParamInterface<int> {};

TEST_P(Transferir, soCtrlCFicaComATransferencia) {
  const int sinal = GetParam();
  fs::path sobreviveu = pasta / "sobreviveu";
  int status = noFilho([&] {
    SinaisEncerram modo;
    apagarSeInterrompido(trabalho);
    {
      CtrlCEncerraTransferencia transferencia;
      EXIGIR(!CtrlCEncerraTransferencia::recebido());
      raise(sinal);
      EXIGIR(CtrlCEncerraTransferencia::recebido());
      criar(sobreviveu);
    }
    EXIGIR(!CtrlCEncerraTransferencia::recebido());
    {
      CtrlCEncerraTransferencia outra;
      EXIGIR(!CtrlCEncerraTransferencia::recebido());
    }
    EXIGIR(fs::exists(trabalho));
    raise(sinal);
    EXIGIR(!"raise voltou");
  });
  EXPECT_EQ(comoTerminou(status), morto(sinal));
  EXPECT_FALSE(fs::exists(trabalho));
  EXPECT_EQ(fs::exists(sobreviveu), sinal == SIGINT);
}

INSTANTIATE_TEST_SUITE_P(Sinais, Transferir, testing::Values(SIGINT, SIGTERM, SIGHUP), nomeDoCaso);

// Each mode, one inside another in every order, on the handlers the
// program starts with or under the run's own, gives back exactly the
// handlers it found.
enum Modo { nenhum, encerram, adiados, ctrlC };

const int SINAIS[] = {SIGINT, SIGTERM, SIGHUP};

// Handler, the flags a mode may set, and which of the three it blocks (the
// C library adds a flag of its own once a handler was set).
struct Disposicoes {
  struct sigaction s[3];
  bool operator==(const Disposicoes& o) const {
    const int flags = SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND;
    for (int i = 0; i < 3; i++) {
      if (s[i].sa_handler != o.s[i].sa_handler) return false;
      if ((s[i].sa_flags & flags) != (o.s[i].sa_flags & flags)) return false;
      for (int b : SINAIS)
        if (sigismember(&s[i].sa_mask, b) != sigismember(&o.s[i].sa_mask, b)) return false;
    }
    return true;
  }
};

Disposicoes disposicoes() {
  Disposicoes d{};
  for (int i = 0; i < 3; i++) sigaction(SINAIS[i], nullptr, &d.s[i]);
  return d;
}

void comModo(Modo m, const std::function<void()>& dentro) {
  if (m == nenhum) {
    dentro();
  } else if (m == encerram) {
    SinaisEncerram modo;
    dentro();
  } else if (m == adiados) {
    SinaisAdiados modo;
    dentro();
  } else {
    CtrlCEncerraTransferencia modo;
    dentro();
  }
}

using TresModos = std::tuple<Modo, Modo, Modo>;

std::string nomeDosModos(const testing::TestParamInfo<TresModos>& caso) {
  const char* nomes[] = {"nenhum", "encerram", "adiados", "ctrlC"};
  return std::string(nomes[std::get<0>(caso.param)]) + "_" + nomes[std::get<1>(caso.param)] + "_" +
         nomes[std::get<2>(caso.param)];
}

class Aninhados : public testing::TestWithParam<TresModos> {};

TEST_P(Aninhados, cadaUmDevolveOQueAchou) {
  auto [base, fora, dentro] = GetParam();
  int status = noFilho([&] {
    comModo(base, [&] {
      Disposicoes daBase = disposicoes();
      comModo(fora, [&] {
        Disposicoes deFora = disposicoes();
        if (fora != base) EXIGIR(!(deFora == daBase));
        comModo(dentro, [&] {});
        EXIGIR(disposicoes() == deFora);
      });
      EXIGIR(disposicoes() == daBase);
    });
  });
  EXPECT_EQ(comoTerminou(status), "saiu com 0");
}

INSTANTIATE_TEST_SUITE_P(Sinais, Aninhados,
                         testing::Combine(testing::Values(nenhum, encerram),
                                          testing::Values(encerram, adiados, ctrlC),
                                          testing::Values(encerram, adiados, ctrlC)),
                         nomeDosModos);

// Started with the three ignored (as nohup does for hang-ups), no mode
// takes them, alone or nested, and nothing is noted.
TEST(SinaisIgnorados, continuamIgnoradosEmCadaModo) {
  for (Modo m : {encerram, adiados, ctrlC}) {
    int status = noFilho([&] {
      for (int s : SINAIS) signal(s, SIG_IGN);
      comModo(encerram, [&] {
        comModo(m, [&] {
          comModo(adiados, [&] {
            for (int s : SINAIS) {
              struct sigaction atual {};
              sigaction(s, nullptr, &atual);
              EXIGIR(atual.sa_handler == SIG_IGN);
              raise(s);
            }
            EXIGIR(SinaisAdiados::recebido() == 0);
          });
          EXIGIR(!CtrlCEncerraTransferencia::recebido());
        });
      });
      for (int s : SINAIS) {
        struct sigaction atual {};
        sigaction(s, nullptr, &atual);
        EXIGIR(atual.sa_handler == SIG_IGN);
      }
    });
    EXPECT_EQ(comoTerminou(status), "saiu com 0") << "modo " << m;
  }
}

}  // namespace
