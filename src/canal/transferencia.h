#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One run of curl whose body comes through a pipe: the installer counts,
// bounds and keeps every byte itself, so no server can fill the disk or the
// memory, hold the run forever or reach the terminal with its text.

enum class Fim {
  completa,
  curlFalhou,     // curl's own status tells why
  parada,         // nothing arrived for the stall limit
  lenta,          // under 1 KiB/s over the stall limit
  grandeDemais,   // more than the limit arrived
  outroEndereco,  // a redirection led away from the address's site
  cancelada,      // Esc
  interrompida,   // Ctrl-C
  naoGuardou,     // the bytes could not be kept (disk full)
  naoComecou      // curl could not be started
};

struct Transferencia {
  Fim fim = Fim::naoComecou;
  int statusCurl = -1;  // curl's exit status; -1 when it did not exit on its own
  int codigoHttp = 0;   // the last HTTP status curl saw; 0 for none
  uint64_t bytes = 0;   // body bytes received by this run
  std::string erros;    // curl's complaints, without controls
  std::string redirecionamento;  // where a redirection answer pointed; not yet contacted
  // OpenSSL's verdict on the certificate (curl's ssl_verify_result): 0 when
  // it trusted the chain.
  long resultadoDoCertificado = 0;
  uint64_t bytesDosCabecalhos = 0;  // the answer's headers, as curl counted them
};

struct Pedido {
  std::vector<std::string> opcoes;  // curl's options for this transfer
  std::string url;                  // goes after --url, so it is never an option
  // Several transfers of the same address by one curl, one after another
  // over its connection: the options of each (a range), added to opcoes.
  // Their bodies come one after the other. Empty: one transfer.
  std::vector<std::vector<std::string>> porTransferencia;
  uint64_t limite = 0;              // more body bytes than this end the transfer
  // The stall window: nothing, or under 1 KiB/s, over this many seconds
  // ends the transfer; 0: curl's own time limits bound it.
  int segundosSemDados = 0;
  // When set, called as a key waits on standard input: true cancels.
  std::function<bool()> cancelar;
  bool mostrarErros = false;        // curl's messages go on to standard error (console)
  // Keeps a piece of the body; false when it could not.
  std::function<bool(const char*, size_t)> receber;
  // Called about three times a second with the bytes received so far.
  std::function<void(uint64_t)> andamento;
};

// Redirections are followed one hop at a time, each address checked
// (https, the same site) before it is contacted, at most five hops; each
// hop has a stall window of its own.
Transferencia transferir(const Pedido& p);

// Several at once, side by side in the same loop, redirections followed as
// above; one answer per request, in their order. The whole ends within one
// stall window (the longest asked for). Esc or Ctrl-C ends them all.
std::vector<Transferencia> transferirJuntos(const std::vector<Pedido>& pedidos);

// The same with the body kept in `texto` (a release document).
Transferencia transferirTexto(Pedido p, std::string& texto);

// The release document: the same, asked again (from nothing) when the site
// did not answer or was busy, a second apart at most whatever the site asks
// for, and all within the stall window and a few seconds.
Transferencia transferirDocumento(Pedido p, std::string& texto);

// The stall window: 60 seconds, or INSTALADOR_SEGUNDOS_SEM_DADOS when it
// holds a shorter one (tests).
int segundosSemDados();

// The connection broke (or never came): worth resuming what arrived.
bool conexaoCaiu(const Transferencia& t);

// The short Portuguese cause of a failed transfer, for the "Motivo:" line.
std::string motivo(const Transferencia& t);
