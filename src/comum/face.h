#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A step returns CONTINUA to let the run go on, or the run's exit status.
constexpr int CONTINUA = -1;

// What the user is asked before an installation or an update.
struct Consentimento {
  std::string nome;
  std::string instalada;   // the version as registered
  std::string nova;        // the published version
  std::string pasta;
  std::string dadosTexto;  // the data folders as one phrase; empty: none
  std::string notas;       // the release notes; may be empty
  bool instaladorGeral = false;  // runs outside any installation
  bool semRegistro = false;      // the product is there, installed without the installer
  bool instalacaoNova = false;   // nothing of the product in the folder yet
  bool achada = false;  // the general installer found it outside the default folder
};

// The full screen's answer (the console answers later, in confirmar).
enum class Resposta { sim, outraPasta, nao };

// One line of the chooser.
struct LinhaDoMenu {
  std::string nome;
  std::string rotulo;
  // For a screen too narrow for nome and rotulo: the line with its action
  // first, and the folder that tells it apart, shown on its own.
  std::string curto;
  std::string pasta;
  // A line that needs nothing done: the notice that says why.
  std::string tituloSemAcao;
  std::string mensagemSemAcao;
};

// What the user reads after a successful installation.
struct Pronto {
  std::string nome;
  std::string versao;
  std::string raiz;
  std::string programa;           // the product's launcher
  std::string pastaDoInstalador;  // where the installer copy stays
  std::string dadosTexto;         // empty: no data folders
  bool instaladorGeral = false;
  int instalados = 0;
  std::function<void()> abrir;    // starts the product
};

// How a run speaks to its user. The steps tell it what happens and ask it
// what they need; only the face knows whether that becomes a console line
// or a full-screen dialog. Two faces (FaceDoConsole, FaceDaTela) and, for a
// program reading --json, FaceCalada, which shows and asks nothing.
class Face {
 public:
  virtual ~Face() = default;

  // The product the run serves: the header names it, a failure names its data.
  void nomearProduto(const std::string& nome, const std::string& dadosTexto);
  std::string cabecalho() const;

  // The installation's log; nothing is logged until it is chosen.
  void usarLog(const std::filesystem::path& log);
  // A run that works before any installation's folder is chosen logs in
  // the user's own log, which a failure then names; usarLog replaces it.
  void usarLogDoUsuario(const std::filesystem::path& log);
  void registrar(const std::string& mensagem) const;

  // False with --sim: nothing is asked and the end waits for no key.
  virtual bool interativa() const = 0;
  // External commands may write on the terminal (curl's bar, tar's complaints).
  virtual bool comandosNoTerminal() const = 0;
  // Reads the key waiting on standard input: true for Esc.
  virtual bool apertouEsc() = 0;

  // A step starts.
  virtual void diz(const std::string& titulo, const std::string& texto, double fracao) = 0;
  // A step goes on: the full screen redraws its bar, the console says nothing.
  virtual void andamento(const std::string& titulo, const std::string& texto, double fracao) = 0;
  // The package's download as it goes (the rate and time left on its last
  // line), where Esc cancels in the full screen.
  virtual void baixando(const std::string& texto, double fracao) = 0;
  // Facts only the console lists (nothing is added to texto); the full
  // screen shows them in the step's own dialog.
  virtual void noConsole(const std::string& texto) = 0;
  // A notice: a dialog with one button on the full screen, linha on the console.
  virtual void avisar(const std::string& titulo, const std::string& mensagem,
                      const std::string& linha, const std::string& botao = "Fechar") = 0;
  // A warning that does not stop the run, on standard error.
  virtual void alertar(const std::string& mensagem) = 0;
  // A sentence that must still be read when the run ends: a console line,
  // or kept for the normal screen while the full screen is on.
  virtual void informar(const std::string& frase) = 0;
  virtual bool perguntaSimNao(const std::string& pergunta) = 0;

  // A failure that left the system unchanged: logged, shown, and 1
  // returned. A cause, when given, follows on its own line after "Motivo: ".
  int falha(const std::string& mensagem, const std::string& motivo = "");
  // A command line the program cannot follow: like falha, but the last
  // line points to the usage text.
  int erroDeUso(const std::string& mensagem);
  // The sentence of the last failure ("" when none), for --json.
  const std::string& motivoDaFalha() const { return ultimaFalha_; }
  // A failure that changed the installation: "ATENÇÃO: " + texto; returns 2.
  // An interrupted run (interrompida) shows no notice and waits for no key.
  virtual int relatarAtencao(const std::string& texto, bool interrompida = false) = 0;
  // The end of the run: an interactive console waits for Enter. Returns status.
  virtual int sair(int status) = 0;

  // The moments of a run whose words differ between the faces.
  virtual void consultando(const std::string& nome, const std::string& endereco) = 0;
  virtual int falhaDoDownload(const std::string& motivo) = 0;
  // The general installer's folder for a new installation: the console
  // lets the user type another one.
  virtual std::filesystem::path pastaNova(const std::string& nome,
                                          const std::filesystem::path& padrao) = 0;
  // The full screen asks at once; the console answers sim and asks in confirmar.
  virtual Resposta consentir(const Consentimento& c) = 0;
  // Another folder typed on the full screen; false when the user went back.
  virtual bool editarPasta(const Consentimento& c, std::string& valor) = 0;
  // The console's question, once the folder is settled; the full screen
  // has asked already.
  virtual bool confirmar(const Consentimento& c) = 0;
  virtual void procurando() = 0;
  // The product is installed in several folders (texto: version and
  // folder of each): the index of the one to use, their number for a new
  // installation, -1 when the user cancelled.
  virtual int escolherInstalacao(const std::string& nome,
                                 const std::vector<std::pair<std::string, std::string>>& achadas) = 0;
  // The chosen line, or -1 when the user cancelled or chose a line that
  // needs nothing done (its notice shown).
  virtual int escolher(const std::vector<LinhaDoMenu>& linhas) = 0;
  virtual void pronto(const Pronto& r) = 0;
  // oQueFica: what stays and what goes, as one text.
  virtual bool confirmarRemocao(const std::string& nome, const std::string& pasta,
                                const std::string& oQueFica) = 0;
  // texto says what was removed; erros, when not empty, what could not be.
  virtual void removido(const std::string& nome, const std::string& texto,
                        const std::string& erros) = 0;

 protected:
  virtual void mostrarFalha(const std::string& texto, const std::string& nota) = 0;
  std::string notaNadaAlterado() const;

 private:
  bool anotar(const std::string& mensagem) const;

  std::string nome_, dadosTexto_;
  std::filesystem::path log_;
  bool logDoUsuario_ = false;
  mutable bool logComecado_ = false;  // the user's log has this run's first line
  std::string ultimaFalha_;
};

// The console face: plain lines on standard output, failures on standard error.
class FaceDoConsole : public Face {
 public:
  explicit FaceDoConsole(bool interativa = true) : interativa_(interativa) {}
  void naoPerguntar() { interativa_ = false; }
  // The run only reports: it ends without waiting for Enter.
  void naoEsperar() { esperar_ = false; }

  bool interativa() const override { return interativa_; }
  bool comandosNoTerminal() const override { return true; }
  bool apertouEsc() override { return false; }
  void diz(const std::string& titulo, const std::string& texto, double fracao) override;
  void andamento(const std::string&, const std::string&, double) override {}
  // The last line of texto on standard error: redrawn in place on a
  // terminal, a new line every few seconds in a pipe.
  void baixando(const std::string& texto, double fracao) override;
  void noConsole(const std::string& texto) override;
  void avisar(const std::string& titulo, const std::string& mensagem, const std::string& linha,
              const std::string& botao = "Fechar") override;
  void alertar(const std::string& mensagem) override;
  void informar(const std::string& frase) override;
  bool perguntaSimNao(const std::string& pergunta) override;
  int relatarAtencao(const std::string& texto, bool interrompida = false) override;
  int sair(int status) override;

  void consultando(const std::string& nome, const std::string& endereco) override;
  int falhaDoDownload(const std::string& motivo) override;
  std::filesystem::path pastaNova(const std::string& nome,
                                  const std::filesystem::path& padrao) override;
  Resposta consentir(const Consentimento&) override { return Resposta::sim; }
  bool editarPasta(const Consentimento&, std::string&) override { return false; }
  bool confirmar(const Consentimento& c) override;
  void procurando() override;
  int escolherInstalacao(const std::string& nome,
                         const std::vector<std::pair<std::string, std::string>>& achadas) override;
  int escolher(const std::vector<LinhaDoMenu>& linhas) override;
  void pronto(const Pronto& r) override;
  bool confirmarRemocao(const std::string& nome, const std::string& pasta,
                        const std::string& oQueFica) override;
  void removido(const std::string& nome, const std::string& texto,
                const std::string& erros) override;

 protected:
  void mostrarFalha(const std::string& texto, const std::string& nota) override;

 private:
  void fecharAndamento();

  bool interativa_;
  bool esperar_ = true;  // an interrupted run ends without waiting for anyone
  bool andamentoAberto_ = false;  // a progress line waits for its line feed
  std::chrono::steady_clock::time_point proximoAndamento_{};
};

// The full-screen face. Once the session has closed (a failure, the final
// report) whatever is still said goes out as console lines.
class FaceDaTela : public FaceDoConsole {
 public:
  // Opens the session; false when the terminal would not take it.
  bool abrir();

  bool comandosNoTerminal() const override;
  bool apertouEsc() override;
  void diz(const std::string& titulo, const std::string& texto, double fracao) override;
  void andamento(const std::string& titulo, const std::string& texto, double fracao) override;
  void baixando(const std::string& texto, double fracao) override;
  void noConsole(const std::string& texto) override;
  void avisar(const std::string& titulo, const std::string& mensagem, const std::string& linha,
              const std::string& botao = "Fechar") override;
  void informar(const std::string& frase) override;
  bool perguntaSimNao(const std::string& pergunta) override;
  int relatarAtencao(const std::string& texto, bool interrompida = false) override;
  int sair(int status) override;

  void consultando(const std::string& nome, const std::string& endereco) override;
  int falhaDoDownload(const std::string& motivo) override;
  std::filesystem::path pastaNova(const std::string&, const std::filesystem::path& padrao) override {
    return padrao;
  }
  Resposta consentir(const Consentimento& c) override;
  bool editarPasta(const Consentimento& c, std::string& valor) override;
  bool confirmar(const Consentimento&) override { return true; }
  void procurando() override;
  int escolherInstalacao(const std::string& nome,
                         const std::vector<std::pair<std::string, std::string>>& achadas) override;
  int escolher(const std::vector<LinhaDoMenu>& linhas) override;
  void pronto(const Pronto& r) override;
  bool confirmarRemocao(const std::string& nome, const std::string& pasta,
                        const std::string& oQueFica) override;
  void removido(const std::string& nome, const std::string& texto,
                const std::string& erros) override;

 protected:
  void mostrarFalha(const std::string& texto, const std::string& nota) override;
};

// For a program reading the run's answer: nothing is asked or shown,
// external commands are silenced, and a failure keeps its sentence.
class FaceCalada : public FaceDoConsole {
 public:
  FaceCalada() : FaceDoConsole(false) {}
  bool comandosNoTerminal() const override { return false; }
  void diz(const std::string&, const std::string&, double) override {}
  void baixando(const std::string&, double) override {}
  void noConsole(const std::string&) override {}
  void avisar(const std::string&, const std::string&, const std::string&,
              const std::string& = "Fechar") override {}
  void alertar(const std::string&) override {}
  void informar(const std::string&) override {}

 protected:
  void mostrarFalha(const std::string&, const std::string&) override {}
};

// One line typed on standard input, without its line end and trailing spaces.
std::string lerLinha();
