// Changing the disk in the drive between two disks of one run: the drive's place is a symbolic
// link in the drives folder, pointed at the second disk while the program waits at the
// another-disk question, as a user would swap floppies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kQuestion = "Would you like to Process another disk in catalog Two?";

// Points the drives folder's entry "a:" at target, replacing an earlier link in one step.
void PointDriveA(const TempDir& drives, const std::string& target) {
  const std::string fresh = drives / "a:.new";
  ASSERT_EQ(::symlink(target.c_str(), fresh.c_str()), 0) << fresh;
  ASSERT_EQ(std::rename(fresh.c_str(), (drives / "a:").c_str()), 0);
}

TEST(DriveSwitchTest, LinkPointedAtTheSecondDiskAtTheQuestionCataloguesTheSecondDisk) {
  TempDir disk1;
  TempDir disk2;
  TempDir drives;
  TempDir work;
  WriteFixtureDisk(disk1, {{"FIRST.TXT", "one\n", UtcTime(2024, 2, 2, 10, 0)}});
  WriteFixtureDisk(disk2, {{"SECOND.TXT", "second\n", UtcTime(2024, 2, 3, 11, 15)},
                           {"SUB/THIRD.TXT", "3\n", UtcTime(2024, 2, 4, 12, 30)}});
  PointDriveA(drives, disk1.Path());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  PtyScreen screen;
  // No place of its own for drive A, so the drives folder decides; no label for either disk.
  ASSERT_TRUE(screen.Start(QxcatPath(), {},
                           {.env = {{"COMSPEC", QxcmdPath()},
                                    {"QXCMD_DRIVE_A", ""},
                                    {"QXCMD_LABEL_A", ""},
                                    {"QXCMD_DRIVES", drives.Path()},
                                    {"TZ", "UTC"}},
                            .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = "Two"}));
  ASSERT_TRUE(BeginDisk(screen, 1));

  ASSERT_TRUE(screen.WaitForRow(2, kQuestion)) << screen.Dump();
  PointDriveA(drives, disk2.Path());
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(screen.WaitForRow(6, "Press any key to begin processing of Disk 2 ..."))
      << screen.Dump();
  ASSERT_TRUE(screen.Send(" "));
  // The question again, now without the prompt for disk 2 under it: disk 2 is done.
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.RowText(2) == kQuestion && s.RowText(6).empty();
  })) << screen.Dump();
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0}));

  const std::string noLabel = std::string(25, ' ') + "No label found on this disk.\r\n";
  const std::string expected =
      "\r\n" + std::string(28, ' ') + "CATALOG ENTITLED: Two\r\n\r\n" + kRule + "\r\n" + kRule +
      "\r\n\r\n" + std::string(29, ' ') + "Disk Number 1 of Two\r\n" + noLabel + "\r\n" + "\\" +
      std::string(38, ' ') + "FIRST    TXT         4 2024-02-02 10:00\r\n" + "\r\n" + kRule +
      "\r\n\r\n" + std::string(29, ' ') + "Disk Number 2 of Two\r\n" + noLabel + "\r\n" + "\\" +
      std::string(38, ' ') + "SECOND   TXT         7 2024-02-03 11:15\r\n" + "\\SUB" +
      std::string(35, ' ') + "THIRD    TXT         2 2024-02-04 12:30\r\n" + "\r\n" + kRule +
      "\r\n";
  EXPECT_EQ(work.ReadFile("Catalog.txt"), expected);
}

}  // namespace
}  // namespace qx::test
