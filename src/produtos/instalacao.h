#pragma once
#include <filesystem>

// The places of one installation, named once. Everything the installer
// keeps of its own lies in the installer's folder; the program, the data
// folders and "copias" lie in raiz.
struct Instalacao {
  Instalacao() = default;
  explicit Instalacao(const std::filesystem::path& r) : raiz(r), pasta(r / "instalador") {}
  // The installer's folder as found (its name in any letter case).
  Instalacao(const std::filesystem::path& r, const std::filesystem::path& p) : raiz(r), pasta(p) {}

  std::filesystem::path raiz;   // the system folder
  std::filesystem::path pasta;  // the installer's folder, raiz / "instalador"

  std::filesystem::path programa() const { return pasta / "instalador"; }  // the installer copy
  std::filesystem::path log() const { return pasta / "instalador.log"; }
  std::filesystem::path versao() const { return pasta / "versao.txt"; }
  std::filesystem::path produto() const { return pasta / "produto.txt"; }
  std::filesystem::path trava() const { return pasta / "trava"; }
  std::filesystem::path diario() const { return pasta / "atualizacao-em-andamento.txt"; }
  std::filesystem::path trabalho() const { return pasta / "tmp-atualizacao"; }
  // Written before a new installation puts its first file in raiz and
  // removed once "versao.txt" is written: a folder that has it is a new
  // installation still to be finished, not one made without the installer.
  std::filesystem::path instalacaoEmAndamento() const { return pasta / "instalacao-em-andamento.txt"; }
  // Written before a removal starts and removed last: until then the
  // folder still holds the product, and --remover finishes the removal.
  std::filesystem::path remocaoEmAndamento() const { return pasta / "remocao-em-andamento.txt"; }
  std::filesystem::path copias() const { return raiz / "copias"; }
  std::filesystem::path programaAnterior() const { return copias() / "programa-anterior"; }
};
