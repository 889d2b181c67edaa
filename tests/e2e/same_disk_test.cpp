// One disk section holds one volume: the run records which volume is in the drive when the disk
// starts and checks it again before a listing once the user has pressed a key since (or 10 ms
// have passed), and after every Retry. Another volume put in (here the drive's place, a link,
// turned to another folder) is said and asked about, or ends a batch run with 71; a medium
// pulled out is asked about every time; the mount table is read once per disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/scoped_environment.h"
#include "support/scratch_mount.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kQuestion = "Abort, Retry, Fail?";
const std::string kOtherDisk = "This is not the disk that was in drive A.";
const std::string kNotReady = "Not ready reading drive A";

// Files and folders in turn, so that a folder is listed after each file's comment.
const std::vector<FixtureFile> kDisk = {
    {"A1.TXT", "a", UtcTime(2024, 1, 1, 10, 0)}, {"B/X.TXT", "x", UtcTime(2024, 1, 2, 10, 0)},
    {"C1.TXT", "c", UtcTime(2024, 1, 3, 10, 0)}, {"D/Y.TXT", "y", UtcTime(2024, 1, 4, 10, 0)},
    {"E1.TXT", "e", UtcTime(2024, 1, 5, 10, 0)}, {"F/Z.TXT", "z", UtcTime(2024, 1, 6, 10, 0)}};

// Another volume with the same folders and files of other names.
const std::vector<FixtureFile> kOtherDiskFiles = {{"A1.TXT", "a", UtcTime(2024, 1, 1, 10, 0)},
                                                  {"B/WRONG.TXT", "w", UtcTime(2025, 1, 1, 0, 0)},
                                                  {"D/WRONG.TXT", "w", UtcTime(2025, 1, 1, 0, 0)},
                                                  {"F/WRONG.TXT", "w", UtcTime(2025, 1, 1, 0, 0)}};

// Points the link at place to target, as one step.
void PointLinkTo(const std::string& place, const std::string& target) {
  const std::string fresh = place + ".new";
  std::filesystem::create_directory_symlink(target, fresh);
  std::filesystem::rename(fresh, place);
}

// Drive A is the link "stick" to the disk; "other" is another volume.
class SameDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFixtureDisk(base_ / "disk", kDisk);
    WriteFixtureDisk(base_ / "other", kOtherDiskFiles);
    std::filesystem::create_directory_symlink(base_ / "disk", place_);
    readyCatalog_ = WholeCatalog(place_, "DISK");
  }

  TempDir base_;
  const std::string place_ = base_ / "stick";
  std::string readyCatalog_;
};

// What is done to the drive at a file's comment prompt, and the message the next listing gives.
struct PromptStep {
  std::string nameField;  // the file's name columns, shown above its comment prompt
  std::string swapTo;     // the folder the link is turned to, "" to remove it, "-" for none
  std::string message;    // the interpreter's message before the question; "" for none
};

TEST_F(SameDiskTest, AnotherVolumeOrAPulledMediumIsAskedAboutAndRetryListsTheDiskAfresh) {
  ScopedEnvironment notInherited;
  notInherited.Set("COMSPEC", std::nullopt);
  std::map<std::string, std::string> env = DriveAEnvironment(place_, "DISK");
  env.erase("COMSPEC");
  TempDir work;
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = env, .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.fileComments = "y"}));
  ASSERT_TRUE(BeginDisk(screen, 1));
  const PromptStep steps[] = {
      {"A1       TXT", base_ / "other", kOtherDisk},
      {"X        TXT", "-", ""},
      {"C1       TXT", "", kNotReady},
      {"Y        TXT", "-", ""},
      // The medium pulled a second time in the same run is asked about again.
      {"E1       TXT", "", kNotReady},
      {"Z        TXT", "-", ""},
  };
  for (const PromptStep& step : steps) {
    SCOPED_TRACE(step.nameField);
    ASSERT_TRUE(screen.WaitForText(step.nameField)) << screen.Dump();
    ASSERT_TRUE(screen.WaitForText("Comment:")) << screen.Dump();
    if (step.swapTo.empty()) std::filesystem::remove(place_);
    if (step.swapTo != "-" && !step.swapTo.empty()) PointLinkTo(place_, step.swapTo);
    ASSERT_TRUE(screen.Send("\r"));
    if (step.message.empty()) continue;
    ASSERT_TRUE(screen.WaitForText(kQuestion)) << screen.Dump();
    EXPECT_TRUE(screen.WaitForText(step.message)) << screen.Dump();
    ASSERT_TRUE(screen.Settle());
    std::filesystem::remove(place_);
    std::filesystem::create_directory_symlink(base_ / "disk", place_);
    ASSERT_TRUE(screen.Send("r"));
  }
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_TRUE(status) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(work.ReadFile("Catalog.txt"), readyCatalog_);
}

// Through COMSPEC, qxcat checks the volume itself before and after each spawned listing; the
// interpreter here turns the link on its nth start, before it lists.
TEST_F(SameDiskTest, BatchUseThroughComspecEndsWith71WhenAnotherVolumeComesIn) {
  for (int swapAt : {1, 3}) {
    SCOPED_TRACE(swapAt);
    std::filesystem::remove(place_);
    std::filesystem::create_directory_symlink(base_ / "disk", place_);
    TempDir tools;
    const std::string count = tools / "count";
    const std::string interpreter = tools.WriteScript(
        "swapping-qxcmd", "n=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1))\n" +
                              "echo $n > '" + count + "'\n" + "if [ $n -eq " +
                              std::to_string(swapAt) + " ]; then ln -sfn '" + base_ / "other" +
                              "' '" + place_ + "'; fi\n" + "exec '" + QxcmdPath() + "' \"$@\"\n");
    TempDir work;
    BatchResult result = RunQxcatBatch(work.Path(), "ann\r n", place_, "DISK", interpreter);
    EXPECT_EQ(result.status, (ExitStatus{71, 0})) << result.output;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(FailureReport("Disk not ready"))))
        << result.output;
    const std::string catalog = work.ReadFile("Catalog.txt");
    EXPECT_EQ(catalog.find("WRONG"), std::string::npos) << catalog;
    EXPECT_TRUE(readyCatalog_.starts_with(catalog)) << catalog;
  }
}

// A device place is looked up in the mount table once for each disk, not for each folder.
TEST_F(SameDiskTest, TheMountTableIsReadOncePerDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs the superuser";
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
  TempDir scratch;
  scratch.MakeDir("point");
  ScratchMount mount;
  ASSERT_TRUE(mount.MountExt4Image(scratch / "stick.img", "STICK", scratch / "point"));
  for (int i = 0; i < 30; ++i)
    WriteFixtureDisk(scratch / "point", {{"DIR" + std::to_string(i) + "/F.TXT", "f", 0}});
  TempDir work;
  const std::string trace = scratch / "trace";
  std::map<std::string, std::string> env = DriveAEnvironment(mount.Device(), "");
  env.erase("QXCMD_LABEL_A");
  ScopedEnvironment notInherited;
  notInherited.Set("COMSPEC", std::nullopt);
  env.erase("COMSPEC");
  // A leak check cannot run under a tracer; in a build without one the setting is ignored.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  BatchResult result =
      RunBatch("/usr/bin/strace",
               {.args = {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, QxcatPath()},
                .input = "ann\r y n",
                .workDir = work.Path(),
                .env = env});
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  std::ifstream lines(trace);
  int reads = 0;
  for (std::string line; std::getline(lines, line);)
    reads += line.find("/proc/self/mountinfo") != std::string::npos;
  EXPECT_EQ(reads, 2) << "two disks";
  EXPECT_NE(work.ReadFile("Catalog.txt").find("Disk is labeled: STICK"), std::string::npos);
}

}  // namespace
}  // namespace qx::test
