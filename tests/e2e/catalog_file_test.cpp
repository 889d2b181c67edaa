// The catalog file of whole batch runs: qxcat with its keys on standard input, in a scratch
// working directory, and Catalog.txt compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kRule(79, '-');

// Runs qxcat in dir with input as its keys.
BatchResult RunIn(const TempDir& dir, const std::string& input) {
  BatchOptions options;
  options.input = input;
  options.workDir = dir.Path();
  return RunBatch(QxcatPath(), options);
}

TEST(CatalogFileTest, OneDiskDeclinedAtTheSecondGivesHeadingAndCatalogEnd) {
  TempDir dir;
  // Drive a, no file comments, no disk comments, an empty title, any key for disk 1, and
  // "n" at the another-disk question.
  BatchResult result = RunIn(dir, "ann\r n");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  const std::string catalog = dir.ReadFile("Catalog.txt");
  const std::string expected = "\r\n" + std::string(21, ' ') +
                               "CATALOG ENTITLED: Untitled Catalog\r\n"
                               "\r\n" +
                               kRule + "\r\n" + kRule +
                               "\r\n"
                               "\r\n" +
                               std::string(22, ' ') + "Disk Number 1 of Untitled Catalog\r\n" +
                               "\r\n" + kRule + "\r\n";
  EXPECT_EQ(catalog, expected);
  ASSERT_GE(catalog.size(), 81u);
  EXPECT_EQ(catalog.substr(catalog.size() - 81), kRule + "\r\n");
}

TEST(CatalogFileTest, SecondDiskGetsItsDiskBreak) {
  TempDir dir;
  BatchResult result = RunIn(dir, "annWork\n y n");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  const std::string catalog = dir.ReadFile("Catalog.txt");
  const std::string diskBreak =
      "\r\n" + kRule + "\r\n\r\n" + std::string(28, ' ') + "Disk Number 2 of Work\r\n";
  EXPECT_NE(catalog.find(diskBreak), std::string::npos) << catalog;
  EXPECT_EQ(catalog.substr(catalog.size() - 83), "\r\n" + kRule + "\r\n");
}

TEST(CatalogFileTest, BreakWhileTheTitleIsTypedLeavesAnOldCatalogUntouched) {
  TempDir dir;
  dir.WriteFile("Catalog.txt", "an older catalog\r\n");
  BatchResult result = RunIn(dir, "annMy ti\x03");
  EXPECT_NE(result.output.find("*Break*"), std::string::npos) << result.output;
  EXPECT_EQ(dir.ReadFile("Catalog.txt"), "an older catalog\r\n");
}

}  // namespace
}  // namespace qx::test
