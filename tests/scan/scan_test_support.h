// Test support for the scanning layer: a scratch folder that is the current directory, a
// tree of real files to catalogue, a terminal that types scripted lines, and the catalog
// channel opened on "Catalog.txt".
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/run_ending.h"
#include "console/console.h"
#include "console/terminal.h"
#include "platform/file_channels.h"
#include "support/failure_of.h"

namespace qx::scantest {

// The interpreter of this build, which the commands run through COMSPEC.
inline std::string QxcmdPath() {
  return QX_BINARY_DIR "/src/qxcmd/qxcmd";
}

// Whether the interpreter has been built.
inline bool HaveQxcmd() {
  return access(QxcmdPath().c_str(), X_OK) == 0;
}

// A terminal whose keyboard types one scripted line (and Enter) each time the console waits,
// keeping a copy of the dialogue rows as they stood at that moment.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<std::string> lines = {}) : lines_(std::move(lines)) {}

  void Present(Screen& screen) override { screen_ = &screen; }

  bool ReadKeys(KeyQueue& queue, bool wait) override {
    if (!wait) return next_ < lines_.size();
    if (next_ >= lines_.size()) return false;
    std::vector<std::string> rows;
    for (int row = 1; row <= Screen::kRows; ++row) {
      rows.push_back(screen_ != nullptr ? screen_->RowTrimmed(row) : std::string());
    }
    snapshots_.push_back(std::move(rows));
    for (char c : lines_[next_])
      queue.Push(KeyEvent::Character(static_cast<uint8_t>(c)));
    queue.Push(KeyEvent::Character(13));
    ++next_;
    return true;
  }

  // The screen rows (index 0 is row 1) at each wait for a line, in order.
  const std::vector<std::vector<std::string>>& Snapshots() const { return snapshots_; }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  Screen* screen_ = nullptr;
  std::vector<std::vector<std::string>> snapshots_;
};

// A scratch folder as the current directory, with a disk tree "disk" beside it that drive A
// stands for; the catalog is opened on channel 1 by OpenCatalog.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-scan-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    work_ = base_ / "work";
    disk_ = base_ / "disk";
    std::filesystem::create_directory(work_);
    std::filesystem::create_directory(disk_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    setenv("COMSPEC", QxcmdPath().c_str(), 1);
    setenv("QXCMD_DRIVE_A", disk_.c_str(), 1);
    setenv("QXCMD_LABEL_A", "", 1);
    setenv("TZ", "UTC", 1);
  }

  void TearDown() override {
    files_.CloseAllFiles();
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(base_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(base_, ignored);
    unsetenv("QXCMD_DRIVE_A");
    unsetenv("QXCMD_LABEL_A");
    unsetenv("COMSPEC");
  }

  // Skips the test when the interpreter has not been built.
  static bool SkipWithoutQxcmd() { return !HaveQxcmd(); }

  // Writes bytes as the whole content of the file path (relative to the current directory).
  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The whole content of the file path.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

  std::filesystem::path base_;
  std::filesystem::path work_;
  std::filesystem::path disk_;
  std::filesystem::path previous_;
  FileChannels files_;
  ScriptedTerminal terminal_;
};

}  // namespace qx::scantest
