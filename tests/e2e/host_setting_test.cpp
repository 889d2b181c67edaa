// qxcat started in an unusual host setting: closed standard descriptors, and a host without
// /proc, where the program cannot tell its own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// A scratch folder with a one-file disk for drive A and a working folder for the catalog.
class HostSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "work");
    dir_.WriteFile("disk/ONLY.TXT", "data\r\n");
  }

  // Runs qxcat through the shell command script (qxcat is its $0) with input as the keys.
  BatchResult RunThroughShell(const std::string& script, const std::string& input,
                              std::map<std::string, std::string> env = {}) {
    env.merge(DriveAEnvironment(dir_ / "disk", "HOST"));
    BatchOptions options{.args = {"-c", script, QxcatPath()},
                         .input = input,
                         .workDir = dir_ / "work",
                         .env = env,
                         .timeout = std::chrono::milliseconds(10000)};
    BatchResult result = RunBatch("/bin/sh", options);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }

  // Whether the catalog is finished: the file's line, then the end rule.
  bool CatalogIsComplete() const {
    const std::string catalog = dir_.ReadFile("work/Catalog.txt");
    return catalog.find("ONLY     TXT") != std::string::npos &&
           catalog.ends_with("\r\n" + kRule + "\r\n");
  }

  TempDir dir_;
};

// A closed standard descriptor is /dev/null for the run: a closed input is the end of the
// input at the first key, a closed output takes whatever is written to it.
TEST_F(HostSettingTest, ClosedStandardDescriptorsAreTheNullDevice) {
  struct Case {
    const char* redirection;
    int status;
  };
  const Case cases[] = {{"<&-", 62}, {"<&- >&- 2>&-", 62}, {">&- 2>&-", 0}, {"2>&-", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    std::filesystem::remove(dir_ / "work/Catalog.txt");
    BatchResult result = RunThroughShell(std::string("exec \"$0\" ") + c.redirection, "ann\r n");
    EXPECT_EQ(result.status, (ExitStatus{c.status, 0})) << result.output;
    if (c.status == 0) {
      EXPECT_TRUE(CatalogIsComplete()) << dir_.ReadFile("work/Catalog.txt");
    }
  }
  BatchResult result = RunThroughShell("exec \"$0\" <&-", "");
  EXPECT_NE(result.output.find("Input past end of file"), std::string::npos) << result.output;
}

// Without /proc and without COMSPEC, a qxcmd in the working directory is never run: the
// interpreter built into qxcat lists the disk, whatever PATH holds.
TEST_F(HostSettingTest, WithoutProcTheWorkingDirectoryIsNeverWhereTheInterpreterIs) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer finds the stacks it watches through /proc; without it, it reports faults
  // that are not there.
  GTEST_SKIP() << "AddressSanitizer needs /proc";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  const std::string marker = dir_ / "trap-ran";
  dir_.WriteScript("work/qxcmd", "touch '" + marker + "'\n");
  const std::string qxcmdFolder = std::filesystem::path(QxcmdPath()).parent_path().string();
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"relative and empty PATH entries only", ":.:qxcmd:/usr/bin:/bin"},
      {"qxcmd on an absolute PATH entry", ".:" + qxcmdFolder + ":/usr/bin:/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "work/Catalog.txt");
    std::filesystem::remove(marker);
    BatchResult result = RunThroughShell(
        "exec unshare -m /bin/sh -c "
        "'mount -t tmpfs none /proc && unset COMSPEC && PATH=\"$1\" exec \"$0\"' \"$0\" '" +
            c.path + "'",
        "ann\r n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << result.output;
    EXPECT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
    EXPECT_TRUE(CatalogIsComplete()) << dir_.ReadFile("work/Catalog.txt");
  }
}

}  // namespace
}  // namespace qx::test
