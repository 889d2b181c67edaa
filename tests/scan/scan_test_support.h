// Test support for the scanning layer: a scratch folder with a working directory that is the
// current directory and a disk tree beside it that drive A stands for, a terminal that types
// scripted lines, and the catalog channel opened on "Catalog.txt".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/drive_session.h"
#include "platform/file_channels.h"
#include "support/failure_of.h"
#include "support/scoped_environment.h"
#include "support/scripted_terminal.h"
#include "support/temp_folder_test.h"
#include "support/test_paths.h"

namespace qx::test {

// The scratch folder's "work" as the current directory, with a disk tree "disk" beside it
// that drive A stands for, through the interpreter of this build; the catalog is opened on
// channel 1 by OpenCatalog.
class ScanTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directory(work_);
    std::filesystem::create_directory(disk_);
    inWork_.emplace(work_);
    env_.Set("COMSPEC", QxcmdPath());
    env_.Set("QXCMD_DRIVE_A", disk_);
    env_.Set("QXCMD_LABEL_A", "");
    env_.Set("TZ", "UTC");
  }

  void TearDown() override {
    files_.CloseAllFiles();
    inWork_.reset();
    TempFolderTest::TearDown();
  }

  // Writes a listing file of the given bytes and opens it for input on the free channel.
  int16_t OpenCannedListing(const std::string& name, const std::string& bytes) {
    WriteFile(name, bytes);
    int16_t channel = files_.FreeChannel();
    files_.OpenForInput(name, channel);
    return channel;
  }

  // Creates a file of the disk tree, with its folders.
  void DiskFile(const std::string& relative, const std::string& bytes = "x") const {
    WriteFile(disk_ / relative, bytes);
  }

  // Creates a folder of the disk tree, with its parents.
  void DiskDir(const std::string& relative) const {
    std::filesystem::create_directories(disk_ / relative);
  }

  // Opens "Catalog.txt" on the catalog channel.
  void OpenCatalog() { files_.OpenForOutput("Catalog.txt", FileChannels::kCatalogChannel); }

  // Closes every channel and gives the catalog's lines, split at CR LF.
  std::vector<std::string> CatalogLines() {
    files_.CloseAllFiles();
    std::string bytes = ReadFile(work_ / "Catalog.txt");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lines.push_back(bytes.substr(start, at - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the catalog does not end with a line end";
    return lines;
  }

  // The scratch folder, the working directory and the disk tree.
  std::filesystem::path base_ = folder_;
  std::filesystem::path work_ = folder_ / "work";
  std::filesystem::path disk_ = folder_ / "disk";
  FileChannels files_;
  DriveSession session_;
  ScriptedTerminal terminal_;
  // The test process's variables that drive A and the interpreter are given by, put back
  // after the test.
  ScopedEnvironment env_;

 private:
  std::optional<CurrentDirectory> inWork_;
};

}  // namespace qx::test
