#pragma once
#include <filesystem>
#include <string>

// False with --sim: nothing is asked and the final Enter is not awaited.
extern bool interativo;

// The installation log; empty (nothing logged) until the installation starts.
extern std::filesystem::path g_log;

// The reporting functions choose the face by Tela::detalhe::ligada().
std::string cabecalho();
void diz(const std::string& titulo, const std::string& texto, double fracao);
bool perguntaSimNao(const std::string& pergunta);
// Report a failure that left the system unchanged; returns 1.
int falha(const std::string& mensagem);
// End of the run: an interactive console waits for Enter. Returns status.
int sair(int status);
std::string lerLinha();
void registrar(const std::string& mensagem);
