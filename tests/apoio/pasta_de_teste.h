#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
