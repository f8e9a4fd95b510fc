#pragma once
// The update of the program in raiz as one sequence, and what the next run
// does when a run died inside it. Everything here runs while the folder's
// lock (transacao/trava.h) is held. What is on the disk after each step:
//
// 1. copiarPrograma: copias/programa-anterior holds the current program (a
//    file the package replaces, when nothing else links to it, is kept by a
//    second link until the update ends). No journal yet: a run that dies
//    here has changed nothing of the program, and the next run makes the
//    copy again.
// 2. The copies are flushed, the copy's inventory is taken (kind, mode,
//    size and SHA-256 of every entry, link targets), then the journal, with
//    that inventory and its own digest, is written and flushed. From here
//    the copy is the only whole previous program: a run that takes the
//    folder's lock and finds the journal checks the copy against the
//    inventory, puts it back and "versao.txt" to the journal's version
//    (recuperarAtualizacao).
// 3. aplicarPacote replaces the entries one by one, each whole; signals are
//    only noted, and looked at between two entries.
// 4. All in place: raiz flushed, the installer copy kept (general
//    installer), "versao.txt" and "produto.txt" written and the folder
//    flushed, then the journal removed and its folder flushed: the update
//    is complete. When "versao.txt" does not reach the disk the journal
//    stays and the run ends with status 2: the next run rolls back from
//    the copy, like after a kill (the one rule, whatever the version file
//    says). An entry that failed, or a signal: the copy is put back, raiz
//    flushed and the journal removed; when some entries did not return the
//    journal stays, so that the next run tries again.
// A journal that fails its own check (empty, cut, altered, a link, a
// folder, too big, versions that do not go forward) or whose copy is not
// what its inventory says is never used to delete or restore anything: it
// is set aside as "atualizacao-danificada-N.txt", "versao.txt" is removed,
// and the run ends with status 2 saying why. The next run then sees an
// installation of unknown version and installs the new one whole (after
// the data copy), which repairs whatever the program holds.
// 5. Whole or rolled back alike, separarCopia gives the copy its own files:
//    no installed file shares its inode with it (any run that takes the lock
//    and finds no journal does the same).
// A new installation has no program to keep: no copy and no journal, but
// "instalacao-em-andamento.txt" from before its first file until it is
// whole or undone, so that the next run finishes it; an interrupted one
// takes away what it had put in place.
#include <filesystem>
#include <optional>
#include <string>

#include "comum/face.h"
#include "produtos/catalogo.h"
#include "produtos/instalacao.h"
#include "transacao/aplicacao.h"

struct Atualizacao {
  Instalacao instalacao;
  std::filesystem::path pastaDoPacote;  // the unpacked new version
  std::string versaoNova;
  std::string versaoRegistrada;  // before the update, as the journal keeps it
  bool instalacaoNova = false;
  // The general installer's own program, kept in the installation; empty
  // for an installer that already runs from there.
  std::filesystem::path instaladorGeral;
};

// How it ended, when it got as far as the application.
struct Atualizada {
  Aplicacao aplicacao;               // installed when aplicacao.falhas is 0
  std::optional<int> naoVoltaram;    // after a rollback: entries that did not return
  bool interrompida = false;         // a signal stopped it (and was taken)
};

// Steps 1 to 4. CONTINUA with the outcome in r, falha's status when the
// program copy or the journal could not be made (nothing was changed), or
// 2 (reported) when the new files are in place but "versao.txt" is not.
int atualizar(Face& face, const Produto& p, const Atualizacao& a, Atualizada& r);

// The next run's side, with the lock held: after a run that died between
// steps 2 and 4, the previous program back from the copy and "versao.txt"
// back to its version, logged and said in one line. CONTINUA (also when
// there was nothing to do), else 2 for a journal or copy that could not be
// used or a restoration that failed, already reported.
int recuperarAtualizacao(Face& face, const Instalacao& i, const Produto& p);
