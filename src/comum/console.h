#pragma once
#include <filesystem>
#include <string>

// A step returns CONTINUA to let the run go on, or the run's exit status
// (falha's, sair's).
constexpr int CONTINUA = -1;

// False with --sim: nothing is asked and the final Enter is not awaited.
extern bool interativo;

// The installation log; empty (nothing logged) until the installation starts.
extern std::filesystem::path g_log;

// The product the reports speak of: its name and its data folders as one
// phrase. Until it is set they speak of no product.
void nomearProduto(const std::string& nome, const std::string& dadosTexto);

// True while the full-screen face is open. Steps ask this, never the face
// itself; the reporting functions below choose the face on their own.
bool aberta();

std::string cabecalho();
void diz(const std::string& titulo, const std::string& texto, double fracao);
// Text for the console face only (nothing is added to it); the full
// screen shows the same facts in the step's own dialog.
void noConsole(const std::string& texto);
// A notice: a dialog with one "Fechar" button on the full screen, the
// line linha on the console.
void avisar(const std::string& titulo, const std::string& mensagem, const std::string& linha);
bool perguntaSimNao(const std::string& pergunta);
// Report a failure that left the system unchanged; returns 1. A cause,
// when given, follows on its own line after "Motivo: ".
int falha(const std::string& mensagem, const std::string& motivo = "");
// A warning that does not stop the run, on standard error.
void alertar(const std::string& mensagem);
// End of the run: an interactive console waits for Enter. Returns status.
int sair(int status);
std::string lerLinha();

// For a program that reads the run's answer instead of a person: from now
// on nothing is asked (interativo false) or shown, external commands are
// silenced, and falha keeps its sentence for motivoDaFalha.
void calar();
bool calada();
const std::string& motivoDaFalha();
// Full screen: reads the key waiting on standard input; true for Esc.
bool apertouEsc();
void registrar(const std::string& mensagem);
