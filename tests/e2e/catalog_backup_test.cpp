// A run replaces Catalog.txt but keeps the previous one as Catalog.bak when it holds a whole
// disk, never puts a backup over a file that is not a catalog, never deletes the catalog under
// a scratch name, and a run that fails leaves no listing file behind.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "base/unique_fd.h"
#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/run_as_nobody.h"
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
  dir.WriteFile("Catalog.bak", OneDiskCatalog("Older"));
  dir.WriteFile("Catalog.txt", OneDiskCatalog("Old"));
  ASSERT_EQ(RunOnReadmeDisk(dir, "annNew\n n").status, (ExitStatus{0, 0}));
  EXPECT_EQ(dir.ReadFile("Catalog.bak"), OneDiskCatalog("Old"));
  EXPECT_NE(dir.ReadFile("Catalog.txt").find("CATALOG ENTITLED: New"), std::string::npos);
  // Ctrl-C while the title is typed ends the run before the catalog is touched.
  const std::string current = dir.ReadFile("Catalog.txt");
  EXPECT_EQ(RunOnReadmeDisk(dir, "annTi\x03").status.code, 130);
  EXPECT_EQ(dir.ReadFile("Catalog.txt"), current);
  EXPECT_EQ(dir.ReadFile("Catalog.bak"), OneDiskCatalog("Old"));
}

TEST(CatalogBackupTest, ALinkedCatalogKeepsItsLinkAndItsBackupBesideTheRealFile) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.WriteFile("Catalog.txt", OneDiskCatalog("Elsewhere"));
  ASSERT_EQ(::symlink((elsewhere / "Catalog.txt").c_str(), (dir / "Catalog.txt").c_str()), 0);
  ASSERT_EQ(RunOnReadmeDisk(dir, "annLinked\n n").status, (ExitStatus{0, 0}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Catalog.txt"));
  EXPECT_EQ(elsewhere.ReadFile("Catalog.bak"), OneDiskCatalog("Elsewhere"));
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

// A batch run in work without COMSPEC, so with the interpreter built into qxcat, over the
// one-file disk; a place that does not exist is a drive that is not ready (71).
BatchResult RunBuiltIn(const TempDir& work, const std::string& input, const std::string& place) {
  BatchOptions options;
  options.input = input;
  options.workDir = work.Path();
  options.env = DriveAEnvironment(place, "WORK");
  options.env.erase("COMSPEC");
  options.dropped = {"COMSPEC"};
  BatchResult result = RunBatch(QxcatPath(), options);
  EXPECT_FALSE(result.timedOut) << result.output;
  return result;
}

// What an existing Catalog.txt holds decides whether it becomes the backup: a whole disk
// does, even in a catalog cut off in its second disk; a heading alone, as a failed run leaves
// it, never does, so two failed runs in a row keep the backup of the last good one.
TEST(CatalogBackupTest, OnlyACatalogThatHoldsAWholeDiskReplacesTheBackup) {
  const std::string whole = OneDiskCatalog("Old");
  const std::string secondDisk = "\r\n" + kRule + "\r\n\r\n   Disk Number 2 of Old\r\n";
  const std::string headingOnly = whole.substr(0, whole.find("   Disk is labeled"));
  struct Case {
    const char* what;
    std::string previous;
    bool kept;
  };
  const Case cases[] = {
      {"a finished catalog", whole, true},
      {"a catalog cut in its second disk", whole.substr(0, whole.size() - 83) + secondDisk, true},
      {"a heading alone", headingOnly, false},
      {"a catalog cut before its end rule", whole.substr(0, whole.size() - 83), false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    work.WriteFile("Catalog.bak", OneDiskCatalog("Backup"));
    work.WriteFile("Catalog.txt", c.previous);
    for (int run = 0; run < 2; ++run) {
      BatchResult failed = RunBuiltIn(work, "annFailed\n ", work / "no such place");
      EXPECT_EQ(failed.status, (ExitStatus{71, 0})) << failed.output;
    }
    EXPECT_EQ(work.ReadFile("Catalog.bak"), c.kept ? c.previous : OneDiskCatalog("Backup"));
    EXPECT_TRUE(work.ReadFile("Catalog.txt").starts_with("\r\n")) << work.ReadFile("Catalog.txt");
  }
}

// A file at the backup's name that does not begin as a catalog is the user's: the run stops
// with "File already exists" before anything is renamed, beside a linked catalog too.
TEST(CatalogBackupTest, ABackupNeverReplacesAFileThatIsNotACatalog) {
  struct Case {
    const char* what;
    bool linked;
    bool folder;
    std::string bytes;
  };
  const Case cases[] = {
      {"notes", false, false, "my own notes\r\n"},
      {"an empty file", false, false, ""},
      {"a folder", false, true, ""},
      {"notes beside a linked catalog", true, false, "\r\nnot the heading\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    TempDir elsewhere;
    const TempDir& home = c.linked ? elsewhere : work;
    const std::string real = c.linked ? "notes.txt" : "Catalog.txt";
    home.WriteFile(real, OneDiskCatalog("Old"));
    if (c.linked) {
      ASSERT_EQ(::symlink((elsewhere / real).c_str(), (work / "Catalog.txt").c_str()), 0);
    }
    if (c.folder) {
      std::filesystem::create_directory(home / "Catalog.bak");
    } else {
      home.WriteFile("Catalog.bak", c.bytes);
    }
    BatchResult result = RunOnReadmeDisk(work, "annNew\n n");
    EXPECT_EQ(result.status, (ExitStatus{58, 0})) << result.output;
    EXPECT_TRUE(
        std::regex_search(result.output, std::regex(FailureReportLine("File already exists"))))
        << result.output;
    EXPECT_EQ(home.ReadFile(real), OneDiskCatalog("Old"));
    if (!c.folder) {
      EXPECT_EQ(home.ReadFile("Catalog.bak"), c.bytes);
    }
  }
}

// A Catalog.txt that cannot be written is found out before the old one is moved away.
TEST(CatalogBackupTest, AReadOnlyCatalogIsNotMovedAway) {
  TempDir disk;
  WriteFixtureDisk(disk, {ReadmeFile()});
  TempDir work;
  work.WriteFile("Catalog.txt", OneDiskCatalog("Old"));
  work.WriteFile("Catalog.bak", OneDiskCatalog("Backup"));
  ASSERT_EQ(::chmod((work / "Catalog.txt").c_str(), 0444), 0);
  for (const std::string& path : {work.Path(), disk.Path()})
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  BatchOptions options;
  options.input = "annNew\n n";
  options.workDir = work.Path();
  options.env = DriveAEnvironment(disk.Path(), "WORK");
  options.env.erase("COMSPEC");
  options.dropped = {"COMSPEC"};
  for (int run = 0; run < 2; ++run) {
    BatchResult result = RunAsNobody(QxcatPath(), options);
    EXPECT_EQ(result.status, (ExitStatus{75, 0})) << result.output;
  }
  EXPECT_EQ(work.ReadFile("Catalog.txt"), OneDiskCatalog("Old"));
  EXPECT_EQ(work.ReadFile("Catalog.bak"), OneDiskCatalog("Backup"));
}

// With Catalog.txt a link to one of the scratch names, the catalog is never deleted or
// emptied for a listing: the run stops with "File already open" instead. A user's own
// "~~~" and "~~~.txt" are no scratch files and stay, on both paths.
TEST(CatalogBackupTest, TheCatalogUnderAScratchNameAndTheUsersOwnFilesSurvive) {
  struct Case {
    const char* target;
    int status;
  };
  const Case cases[] = {{"~~~.1", 55}, {"~volume~.tmp", 55}, {"~~~.txt", 0}};
  for (bool builtIn : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.target) + (builtIn ? " built in" : " through COMSPEC"));
      TempDir work;
      work.WriteFile(c.target, "");
      for (const char* own : {"~~~", "~~~.txt", "~~~.TXT"}) {
        if (own != std::string(c.target)) work.WriteFile(own, "mine\r\n");
      }
      ASSERT_EQ(::symlink(c.target, (work / "Catalog.txt").c_str()), 0);
      TempDir disk;
      WriteFixtureDisk(disk, {ReadmeFile()});
      BatchResult result = builtIn
                               ? RunBuiltIn(work, "annLinked\n n", disk.Path())
                               : RunQxcatBatch(work.Path(), "annLinked\n n", disk.Path(), "WORK");
      EXPECT_EQ(result.status, (ExitStatus{c.status, 0})) << result.output;
      EXPECT_NE(work.ReadFile(c.target).find("CATALOG ENTITLED: Linked"), std::string::npos);
      for (const char* own : {"~~~", "~~~.txt", "~~~.TXT"}) {
        if (own != std::string(c.target)) {
          EXPECT_EQ(work.ReadFile(own), "mine\r\n") << own;
        }
      }
    }
  }
}

// A second run in the folder while the first waits at a file comment fails at once with
// "Permission denied"; the first finishes, and the previous catalog is its backup.
TEST(CatalogBackupTest, ASecondRunWhileTheFirstGoesOnFailsAndTheOldCatalogSurvives) {
  TempDir work;
  TempDir disk;
  WriteFixtureDisk(disk, {ReadmeFile()});
  work.WriteFile("Catalog.txt", OneDiskCatalog("Old"));
  PtyScreen first;
  std::map<std::string, std::string> env = DriveAEnvironment(disk.Path(), "WORK");
  ASSERT_TRUE(first.Start(QxcatPath(), {}, {.env = env, .workDir = work.Path()}));
  ASSERT_TRUE(first.WaitForText(Dialogue::kDriveQuestion)) << first.Dump();
  ASSERT_TRUE(first.Send("aYnFirst\r "));
  ASSERT_TRUE(first.WaitForText("Please enter your comment for this file")) << first.Dump();

  BatchResult second = RunQxcatBatch(work.Path(), "annSecond\n n", disk.Path(), "WORK");
  EXPECT_EQ(second.status, (ExitStatus{70, 0})) << second.output;
  EXPECT_EQ(work.ReadFile("Catalog.bak"), OneDiskCatalog("Old"));

  ASSERT_TRUE(first.Send("\rn"));
  std::optional<ExitStatus> status = first.WaitExit();
  ASSERT_TRUE(status) << first.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(work.ReadFile("Catalog.bak"), OneDiskCatalog("Old"));
  EXPECT_NE(work.ReadFile("Catalog.txt").find("CATALOG ENTITLED: First"), std::string::npos);
}

}  // namespace
}  // namespace qx::test
