#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A new, empty scratch folder for the running test. Its name holds the
// process id and the test's name: ctest runs tests in parallel processes,
// and other builds may run the same tests at the same time.
inline std::filesystem::path pastaDeTeste(const std::string& nome) {
  const testing::TestInfo* teste = testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path pasta =
      std::filesystem::path(testing::TempDir()) /
      (nome + "-" + std::to_string(getpid()) + "-" + teste->test_suite_name() + "." + teste->name());
  std::filesystem::remove_all(pasta);
  std::filesystem::create_directories(pasta);
  return pasta;
}

// A file with these bytes and these permission bits.
inline void escreverComModo(const std::filesystem::path& arquivo, const std::string& conteudo,
                            mode_t modo = 0644) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << conteudo;
  chmod(arquivo.c_str(), modo);
}

// The file's bytes; "" when it cannot be read.
inline std::string lerTudo(const std::filesystem::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat of the entry; st_mode 0 when there is none.
inline struct stat estadoDe(const std::filesystem::path& caminho) {
  struct stat info {};
  if (lstat(caminho.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}
