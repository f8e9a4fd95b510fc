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
  std::filesystem::path copias() const { return raiz / "copias"; }
  std::filesystem::path programaAnterior() const { return copias() / "programa-anterior"; }
};
