// The real qxcat in a terminal over a slow drive: the progress row under the banner from the
// moment a disk is begun, its updates while the disk is read, and the disk's end line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

constexpr int kProgressRow = 24;

TEST(WalkProgressTest, TheRowShowsAtOnceGrowsWhileTheDiskIsReadAndEndsInOneLine) {
  TempDir dir;
  const std::string disk = dir / "disk";
  // A root file before a folder in the listing's order, so the count of the folder's walk
  // follows one file; 5 + 7 + 9 bytes.
  WriteFixtureDisk(disk, {{"A.TXT", "aaaaa", UtcTime(2024, 3, 1, 9, 30)},
                          {"SUB/B.TXT", "bbbbbbb", UtcTime(2024, 3, 1, 9, 30)},
                          {"SUB/DEEP/C.TXT", "ccccccccc", UtcTime(2024, 3, 1, 9, 30)}});
  std::filesystem::create_directories(dir / "work");
  // Every listing waits, as on a slow stick: the label probe and three folders.
  const std::string interpreter =
      dir.WriteScript("slow-interpreter", "sleep 0.8\nexec '" + QxcmdPath() + "' \"$@\"\n");
  std::map<std::string, std::string> env = DriveAEnvironment(disk, "SLOW");
  env["COMSPEC"] = interpreter;
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = env, .workDir = dir / "work"}));
  ASSERT_TRUE(AnswerQuestions(screen));
  EXPECT_EQ(screen.RowText(kProgressRow), "") << screen.Dump();
  ASSERT_TRUE(BeginDisk(screen, 1));
  // Before the label is found.
  EXPECT_TRUE(screen.WaitForRow(kProgressRow, "Reading disk 1: 0 files, 0 folders, 0 bytes, 0.0 s"))
      << screen.Dump();
  EXPECT_EQ(screen.RowText(1), "") << screen.Dump();
  // Once the root is read, while its folder is listed: the dialogue's status line is above.
  const std::regex afterRoot(R"(Reading disk 1: 1 file, 1 folder, 5 bytes, [0-9]\.[0-9] s)");
  EXPECT_TRUE(screen.WaitFor([&](const PtyScreen& s) {
    return s.RowText(1) == "Now searching A:\\SUB" &&
           std::regex_match(s.RowText(kProgressRow), afterRoot);
  })) << screen.Dump();
  EXPECT_EQ(screen.RowText(23), kRule);
  EXPECT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
  EXPECT_TRUE(std::regex_match(screen.RowText(kProgressRow),
                               std::regex(R"(Disk 1 read: 3 files, 2 folders, 21 bytes in )"
                                          R"([0-9]+\.[0-9] s)")))
      << screen.Dump();
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_TRUE(status) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // None of it is in the catalog.
  const std::string catalog = ReadWholeFile(dir / "work/Catalog.txt");
  EXPECT_EQ(catalog.find("read:"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("bytes"), std::string::npos) << catalog;
}

// The time the user takes over the disk's comment is not the disk's.
TEST(WalkProgressTest, TheTimeTakenLeavesOutTheWaitForTheUser) {
  TempDir dir;
  const std::string disk = dir / "disk";
  WriteFixtureDisk(disk, {ReadmeFile()});
  std::filesystem::create_directories(dir / "work");
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {},
                           {.env = DriveAEnvironment(disk, "WORK"), .workDir = dir / "work"}));
  ASSERT_TRUE(AnswerQuestions(screen, {.diskComments = "y"}));
  ASSERT_TRUE(BeginDisk(screen, 1));
  ASSERT_TRUE(screen.WaitForText("Please enter a comment/description for this disk"))
      << screen.Dump();
  screen.Settle(std::chrono::milliseconds(2500), std::chrono::seconds(5));
  ASSERT_TRUE(screen.Send("old box\r"));
  EXPECT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
  EXPECT_TRUE(
      std::regex_match(screen.RowText(kProgressRow),
                       std::regex(R"(Disk 1 read: 1 file, 0 folders, 6 bytes in [01]\.[0-9] s)")))
      << screen.Dump();
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_TRUE(status) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace qx::test
