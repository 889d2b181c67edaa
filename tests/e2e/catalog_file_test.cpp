// The catalog file of whole batch runs: qxcat with its keys on standard input, in a scratch
// working directory, and Catalog.txt compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

TEST(CatalogFileTest, OneDiskDeclinedAtTheSecondGivesHeadingAndCatalogEnd) {
  TempDir dir;
  // Drive a, no file comments, no disk comments, an empty title, any key for disk 1, and
  // "n" at the another-disk question.
  BatchResult result = RunOnReadmeDisk(dir, "ann\r n");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  const std::string catalog = dir.ReadFile("Catalog.txt");
  const std::string expected = "\r\n" + std::string(21, ' ') +
                               "CATALOG ENTITLED: Untitled Catalog\r\n"
                               "\r\n" +
                               kRule + "\r\n" + kRule +
                               "\r\n"
                               "\r\n" +
                               std::string(22, ' ') + "Disk Number 1 of Untitled Catalog\r\n" +
                               std::string(28, ' ') + "Disk is labeled: WORK\r\n" +
                               "\r\n"
                               "\\" +
                               std::string(38, ' ') +
                               "README   TXT         6 2024-03-01 09:30\r\n"
                               "\r\n" +
                               kRule + "\r\n";
  EXPECT_EQ(catalog, expected);
  ASSERT_GE(catalog.size(), 81u);
  EXPECT_EQ(catalog.substr(catalog.size() - 81), kRule + "\r\n");
}

TEST(CatalogFileTest, SecondDiskGetsItsDiskBreak) {
  TempDir dir;
  BatchResult result = RunOnReadmeDisk(dir, "annWork\n y n");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  const std::string catalog = dir.ReadFile("Catalog.txt");
  // Disk 1's entry line, the break, and then disk 2's label block and entry line.
  const std::string entry =
      "\\" + std::string(38, ' ') + "README   TXT         6 2024-03-01 09:30\r\n";
  const std::string diskBreak = entry + "\r\n" + kRule + "\r\n\r\n" + std::string(28, ' ') +
                                "Disk Number 2 of Work\r\n" + std::string(28, ' ') +
                                "Disk is labeled: WORK\r\n\r\n" + entry;
  EXPECT_NE(catalog.find(diskBreak), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("Disk Number 3"), std::string::npos) << catalog;
  ASSERT_GE(catalog.size(), 83u);
  EXPECT_EQ(catalog.substr(catalog.size() - 83), "\r\n" + kRule + "\r\n");
}

TEST(CatalogFileTest, BreakWhileTheTitleIsTypedLeavesAnOldCatalogUntouched) {
  TempDir dir;
  dir.WriteFile("Catalog.txt", "an older catalog\r\n");
  BatchResult result = RunOnReadmeDisk(dir, "annMy ti\x03");
  EXPECT_NE(result.output.find("*Break*"), std::string::npos) << result.output;
  EXPECT_EQ(dir.ReadFile("Catalog.txt"), "an older catalog\r\n");
}

}  // namespace
}  // namespace qx::test
