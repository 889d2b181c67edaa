// Entries left in the working directory at the names a run writes there, the listing files
// and the catalog: none is a way out of the directory, none holds the run up, and each run
// ends as it should. A link named Catalog.txt is the user's own choice and is written through,
// with the previous catalog kept beside the file it points to.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/planted_entry.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::regex kAccessErrorReport(FailureReport("Path/File access error"));

// Drive A is a small disk labelled WORK with a file in its root and one in a folder, so that
// the run uses the volume listing and the listings of depths 1 and 2.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFixtureDisk(disk_, {ReadmeFile(), {"SUB/INNER.TXT", "in\n", UtcTime(2024, 3, 2, 10, 45)}});
  }

  // One disk, declined at the second, in the working directory work.
  BatchResult Run(const TempDir& work) const {
    return RunQxcatBatch(work.Path(), "ann\r n", disk_.Path(), "WORK");
  }

  TempDir disk_;
};

TEST_F(WorkingDirectoryTest, EntriesAtTheRunsNamesNeverLeadOutOfIt) {
  const std::string whole = WholeCatalog(disk_.Path(), "WORK");
  ASSERT_NE(whole.find("INNER    TXT"), std::string::npos) << whole;
  // The exit status with the entry at a listing file's name, and at the catalog's. A listing
  // is read only from a regular file of the program's own, while the catalog is followed to
  // an existing file or device; a second name of a file (a hard link) is that file.
  struct Case {
    PlantedKind kind;
    int atListingName;
    int atCatalogName;
  };
  const Case cases[] = {
      {PlantedKind::kLinkToFile, 75, 0}, {PlantedKind::kDanglingLink, 75, 75},
      {PlantedKind::kHardLink, 0, 0},    {PlantedKind::kNamedPipe, 75, 75},
      {PlantedKind::kLinkToZero, 75, 0},
  };
  for (const Case& c : cases) {
    for (const char* name : {"~~~.1", "~volume~.tmp", "~VOLUME~.TMP", "Catalog.txt"}) {
      SCOPED_TRACE(std::string(KindName(c.kind)) + " at " + name);
      TempDir outsideFolder;
      const std::string kept = OneDiskCatalog("Kept");
      outsideFolder.WriteFile("kept.txt", kept);
      const OutsideFiles outside = {outsideFolder / "kept.txt", outsideFolder / "made.txt"};
      const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, outside.existing.c_str(), old, 0), 0);
      const std::string before = Fingerprint(outside.existing);
      TempDir work;
      ASSERT_TRUE(PlantEntry(c.kind, work / name, outside));

      BatchResult result = Run(work);
      const bool atCatalog = std::string_view(name) == "Catalog.txt";
      const int status = atCatalog ? c.atCatalogName : c.atListingName;
      EXPECT_EQ(result.status, (ExitStatus{status, 0})) << result.output;
      if (status == 75) {
        EXPECT_TRUE(std::regex_match(result.output, kAccessErrorReport)) << result.output;
      }
      // A catalog linked to a file is written through the link, the old file kept as the
      // backup beside it; a hard link is a catalog of the working directory's own, kept as
      // its backup there, so the file's other name outside is left as it was.
      const bool writtenThrough = atCatalog && c.kind == PlantedKind::kLinkToFile;
      std::vector<std::string> outsideEntries = {"kept.txt"};
      if (writtenThrough) {
        EXPECT_EQ(ReadWholeFile(outside.existing), whole);
        EXPECT_EQ(outsideFolder.ReadFile("Catalog.bak"), kept);
        outsideEntries.insert(outsideEntries.begin(), "Catalog.bak");
      } else {
        EXPECT_EQ(Fingerprint(outside.existing), before);
      }
      if (status == 0 && (!atCatalog || c.kind == PlantedKind::kHardLink)) {
        EXPECT_EQ(work.ReadFile("Catalog.txt"), whole);
      }
      EXPECT_EQ(EntryNames(outsideFolder.Path()), outsideEntries);
    }
  }
}

// The reader opens "~VOLUME~.TMP"; a stale file of that spelling must not be read instead of
// the fresh "~volume~.tmp" that the interpreter writes.
TEST_F(WorkingDirectoryTest, StaleUpperCaseVolumeListingIsNotTakenForTheFreshOne) {
  TempDir work;
  work.WriteFile("~VOLUME~.TMP", "\r\n Volume in drive A is STALE\r\n Directory of  A:\\\r\n");
  BatchResult result = Run(work);
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  const std::string catalog = work.ReadFile("Catalog.txt");
  EXPECT_NE(catalog.find("Disk is labeled: WORK\r\n"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("STALE"), std::string::npos) << catalog;
  EXPECT_EQ(EntryNames(work.Path()), std::vector<std::string>{"Catalog.txt"});
}

TEST_F(WorkingDirectoryTest, OfTwoCatalogSpellingsTheExactOneIsWritten) {
  const std::string whole = WholeCatalog(disk_.Path(), "WORK");
  TempDir work;
  work.WriteFile("Catalog.txt", OneDiskCatalog("Older"));
  work.WriteFile("CATALOG.TXT", "another file\r\n");
  const std::string other = Fingerprint(work / "CATALOG.TXT");
  BatchResult result = Run(work);
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  EXPECT_EQ(work.ReadFile("Catalog.txt"), whole);
  EXPECT_EQ(work.ReadFile("Catalog.bak"), OneDiskCatalog("Older"));
  EXPECT_EQ(Fingerprint(work / "CATALOG.TXT"), other);
}

// A catalog of another spelling alone is the one written, its old content kept as the backup
// when it shows a whole disk; no second catalog of the exact spelling appears beside it.
TEST_F(WorkingDirectoryTest, ACatalogOfAnotherSpellingIsWrittenUnderItsOwnName) {
  const std::string whole = WholeCatalog(disk_.Path(), "WORK");
  struct Case {
    const char* name;
    std::string content;
    bool kept;
  };
  const Case cases[] = {
      {"CATALOG.TXT", OneDiskCatalog("Older"), true},
      {"catalog.TXT", "not worth keeping\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    work.WriteFile(c.name, c.content);
    BatchResult result = Run(work);
    ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
    EXPECT_EQ(work.ReadFile(c.name), whole);
    std::vector<std::string> entries = {c.name};  // in byte order: upper case first
    if (c.kept) {
      EXPECT_EQ(work.ReadFile("Catalog.bak"), c.content);
      entries.push_back("Catalog.bak");
    }
    EXPECT_EQ(EntryNames(work.Path()), entries);
  }
}

}  // namespace
}  // namespace qx::test
