// A test fixture whose current directory is a fresh scratch folder for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/failure_of.h"
#include "support/temp_dir.h"

namespace qx::test {

// Makes a TempDir the current directory and the previous one current again afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { current_.emplace(dir_.Path()); }

  void TearDown() override { current_.reset(); }

  // Writes bytes as the whole content of the file name, relative to the current directory.
  static void WriteFile(const std::string& name, const std::string& bytes) {
    WriteWholeFile(name, bytes);
  }

  // The whole content of the file name, relative to the current directory.
  static std::string ReadFile(const std::string& name) { return ReadWholeFile(name); }

  // The scratch folder, removed after the test.
  TempDir dir_;
  // The scratch folder's path.
  std::filesystem::path folder_ = dir_.Path();

 private:
  std::optional<CurrentDirectory> current_;
};

}  // namespace qx::test
