// A run replaces Catalog.txt but keeps the previous one as Catalog.bak, and a run that fails
// leaves no listing file behind.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// The names of dir's entries other than the two catalogs: what a run left behind.
std::vector<std::string> LeftOver(const TempDir& dir) {
  std::vector<std::string> names = EntryNames(dir.Path());
  std::erase_if(names, [](const std::string& name) {
    return name == "Catalog.txt" || name == "Catalog.bak";
  });
  return names;
}

TEST(CatalogBackupTest, AFailedRunKeepsThePreviousCatalogByteForByte) {
  TempDir dir;
  ASSERT_EQ(RunOnReadmeDisk(dir, "annBox\n y n").status, (ExitStatus{0, 0}));
  const std::string previous = dir.ReadFile("Catalog.txt");
  ASSERT_NE(previous.find("Disk Number 2 of Box"), std::string::npos);
  // A mistyped drive letter: drive C has no place, so the run fails at its first listing.
  BatchResult failed = RunOnReadmeDisk(dir, "cnnOops\n ");
  EXPECT_NE(failed.status.code, 0) << failed.output;
  EXPECT_EQ(dir.ReadFile("Catalog.bak"), previous);
  EXPECT_EQ(LeftOver(dir), std::vector<std::string>{}) << failed.output;
}

TEST(CatalogBackupTest, EachRunKeepsOneGenerationAndABreakAtTheTitleMovesNothing) {
  TempDir dir;
  dir.WriteFile("Catalog.bak", "older\r\n");
  dir.WriteFile("Catalog.txt", "old\r\n");
  ASSERT_EQ(RunOnReadmeDisk(dir, "annNew\n n").status, (ExitStatus{0, 0}));
  EXPECT_EQ(dir.ReadFile("Catalog.bak"), "old\r\n");
  EXPECT_NE(dir.ReadFile("Catalog.txt").find("CATALOG ENTITLED: New"), std::string::npos);
  // Ctrl-C while the title is typed ends the run before the catalog is touched.
  const std::string current = dir.ReadFile("Catalog.txt");
  EXPECT_EQ(RunOnReadmeDisk(dir, "annTi\x03").status.code, 130);
  EXPECT_EQ(dir.ReadFile("Catalog.txt"), current);
  EXPECT_EQ(dir.ReadFile("Catalog.bak"), "old\r\n");
}

TEST(CatalogBackupTest, ALinkedCatalogKeepsItsLinkAndItsBackupBesideTheRealFile) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.WriteFile("Catalog.txt", "kept elsewhere\r\n");
  ASSERT_EQ(::symlink((elsewhere / "Catalog.txt").c_str(), (dir / "Catalog.txt").c_str()), 0);
  ASSERT_EQ(RunOnReadmeDisk(dir, "annLinked\n n").status, (ExitStatus{0, 0}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Catalog.txt"));
  EXPECT_EQ(elsewhere.ReadFile("Catalog.bak"), "kept elsewhere\r\n");
  EXPECT_NE(elsewhere.ReadFile("Catalog.txt").find("CATALOG ENTITLED: Linked"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "Catalog.bak"));
}

TEST(CatalogBackupTest, ACatalogThatAnotherRunHoldsIsNotMovedAway) {
  TempDir dir;
  dir.WriteFile("Catalog.txt", "in use\r\n");
  UniqueFd held(::open((dir / "Catalog.txt").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
  BatchResult result = RunOnReadmeDisk(dir, "annSecond\n n");
  EXPECT_EQ(result.status.code, 70) << result.output;
  EXPECT_EQ(dir.ReadFile("Catalog.txt"), "in use\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "Catalog.bak"));
}

}  // namespace
}  // namespace qx::test
