#include "scan/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qxcmd/listing_line.h"
#include "scan_test_support.h"
#include "support/run_as_nobody.h"

namespace qx::test {
namespace {

// The text padded with blanks to `width` characters.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

TEST(SearchStatusLineTest, RowsAfterEachPath) {
  const std::string long60 = "A:\\" + std::string(57, 'L');  // ends at column 74
  struct Case {
    std::vector<std::string> paths;
    std::string row1;
    std::string row2;
  };
  const std::vector<Case> cases = {
      {{"A:\\"}, "Now searching A:\\", ""},
      {{"A:\\DOS\\BIN", "A:\\DOS"}, "Now searching A:\\DOS", ""},
      // The blanks reach column 63 only: the rest of a longer earlier path stays.
      {{long60, "A:\\DOS"}, Padded("Now searching A:\\DOS", 63) + long60.substr(49), ""},
      {{"A:\\" + std::string(63, 'P')}, "Now searching A:\\" + std::string(63, 'P'), ""},
      {{long60, "A:\\" + std::string(48, 'P')},
       "Now searching A:\\" + std::string(48, 'P') + long60.substr(51),
       ""},
      // A control code in a path acts after the blanks: cursor left (29) goes back over "D".
      {{long60, "A:\\D\x1dOS"}, Padded("Now searching A:\\OS", 63) + long60.substr(49), ""},
      // 67 characters do not fit after column 14: the path moves to row 2.
      {{"A:\\" + std::string(64, 'P')}, "Now searching", "A:\\" + std::string(64, 'P')},
  };
  for (const Case& c : cases) {
    Screen screen;
    for (const std::string& path : c.paths)
      DrawSearchStatusLine(screen, path);
    EXPECT_EQ(screen.RowTrimmed(1), c.row1) << c.paths.back();
    EXPECT_EQ(screen.RowTrimmed(2), c.row2) << c.paths.back();
  }
}

TEST(SearchStatusLineTest, LeavesTheCursorAfterThePath) {
  struct Case {
    std::string path;
    int row;
    int column;
  };
  const std::vector<Case> cases = {
      {"A:\\DOS", 1, 21},
      {"A:\\" + std::string(46, 'P'), 1, 64},
      {"A:\\" + std::string(63, 'P'), 1, 81},
      {"A:\\" + std::string(64, 'P'), 2, 68},
      {"A:\\D\x1dOS", 1, 20},
  };
  for (const Case& c : cases) {
    Screen screen;
    DrawSearchStatusLine(screen, c.path);
    EXPECT_EQ(screen.Row(), c.row) << c.path;
    EXPECT_EQ(screen.Column(), c.column) << c.path;
  }
}

TEST(SubdirectoryPathTest, OnlyTheRootEndsInABackslash) {
  EXPECT_EQ(SubdirectoryPath("A:\\", 1, "DOS"), "A:\\DOS");
  EXPECT_EQ(SubdirectoryPath("A:\\", 1, "OLD.SRC"), "A:\\OLD.SRC");
  EXPECT_EQ(SubdirectoryPath("A:\\DOS", 2, "BIN"), "A:\\DOS\\BIN");
  EXPECT_EQ(SubdirectoryPath("A:\\DOS\\BIN", 3, "X"), "A:\\DOS\\BIN\\X");
}

// Walks of real trees through the interpreter of this build: built into the program when the
// parameter is true (COMSPEC not set), else started for every command through COMSPEC.
class CatalogDirectoryTest : public ScanTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    if (BuiltIn()) env_.Set("COMSPEC", std::nullopt);
    OpenCatalog();
  }

  static bool BuiltIn() { return GetParam(); }

  // Walks drive A from its root, typing the given comments when answer is "Y".
  void Walk(const char* answer = "N", std::vector<std::string> typed = {}) {
    terminal_ = ScriptedTerminal::TypingLines(typed);
    console_ = std::make_unique<Console>(terminal_);
    progress_ = std::make_unique<WalkProgress>(*console_, 1);
    CatalogDirectory(*console_, files_, session_, listing_, "A:\\", 1, answer, *progress_);
  }

  // Checks that line is an entry line of pathPart for the entry whose 12-character name
  // field is nameField.
  static void ExpectEntry(const std::string& line, const std::string& pathPart,
                          const std::string& nameField) {
    EXPECT_EQ(line.substr(0, 39), Padded(pathPart, 39)) << line;
    EXPECT_EQ(line.substr(39, 12), nameField) << line;
  }

  std::unique_ptr<Console> console_;
  std::unique_ptr<WalkProgress> progress_;
  ListingState listing_;
};

TEST_P(CatalogDirectoryTest, WritesEveryFileDepthFirstInListingOrder) {
  DiskFile("readme.txt");
  DiskFile("dos/format.com");
  DiskFile("dos/bin/x.exe");
  DiskFile("old.src/a.c");
  DiskDir("onlydirs/sub/deeper");
  DiskFile("A long name.text");
  std::filesystem::create_directory_symlink(".", disk_ / "loop");
  Walk();
  EXPECT_EQ(files_.FreeChannel(), 2) << "a listing channel is still open";
  std::vector<std::string> lines = CatalogLines();
  ASSERT_EQ(lines.size(), 6u);
  ExpectEntry(lines[0], "\\", "ALONGN~1 TEX");
  EXPECT_TRUE(lines[0].ends_with("  /A long name.text")) << lines[0];
  ExpectEntry(lines[1], "\\DOS\\BIN", "X        EXE");
  ExpectEntry(lines[2], "\\DOS", "FORMAT   COM");
  // The link is listed as a file and never entered.
  ExpectEntry(lines[3], "\\", "LOOP        ");
  EXPECT_EQ(lines[3].substr(39 + 13, 5), "<LNK>");
  ExpectEntry(lines[4], "\\OLD.SRC", "A        C  ");
  ExpectEntry(lines[5], "\\", "README   TXT");
  // Every entry line is a file; only sizes count as bytes, the link's marker does not.
  EXPECT_EQ(progress_->Counts().files, 6u);
  EXPECT_EQ(progress_->Counts().folders, 6u);
  EXPECT_EQ(progress_->Counts().bytes, 5u);
  // Only the status line was drawn, and it shows the root again at the end.
  EXPECT_EQ(console_->GetScreen().RowTrimmed(1), "Now searching A:\\");
  for (int row = 2; row <= Screen::kRows; ++row)
    EXPECT_EQ(console_->GetScreen().RowTrimmed(row), "");
  // The listing files stay until the disk's end; the built-in interpreter keeps them in
  // memory, so the working directory holds the catalog alone.
  for (const char* name : {"~~~.1", "~~~.2", "~~~.3", "~~~.4"}) {
    EXPECT_EQ(std::filesystem::exists(work_ / name), !BuiltIn()) << name;
  }
  if (BuiltIn()) {
    EXPECT_EQ(EntryNames(work_).size(), 1u);
  }
}

TEST_P(CatalogDirectoryTest, ATreeWithoutFilesWritesNothing) {
  DiskDir("a/b/c");
  DiskDir("d");
  Walk();
  EXPECT_TRUE(CatalogLines().empty());
}

TEST_P(CatalogDirectoryTest, PathPartsOf39And40Characters) {
  const std::string four = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/";
  DiskFile(four + "AB/F.TXT");
  DiskFile(four + "ABC/G.TXT");
  Walk();
  std::vector<std::string> lines = CatalogLines();
  const std::string part39 = "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\AB";
  ASSERT_EQ(part39.size(), 39u);
  ASSERT_EQ(lines.size(), 3u);
  // 39 characters: the listing line follows directly, with no blank.
  EXPECT_EQ(lines[0].substr(0, 51), part39 + "F        TXT");
  // 40 characters already fill column 40: the listing line goes on a line of its own.
  EXPECT_EQ(lines[1], part39 + "C");
  EXPECT_EQ(lines[2].substr(0, 51), std::string(39, ' ') + "G        TXT");
}

TEST_P(CatalogDirectoryTest, FileCommentDialogueAndCommentWidths) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "z/e.txt"})
    DiskFile(name);
  const std::string c69(69, 'x');
  const std::string c70(70, 'y');
  Walk("Y", {c69, c70, "", "short", "in z"});
  std::vector<std::string> lines = CatalogLines();
  ASSERT_EQ(lines.size(), 9u);
  ExpectEntry(lines[0], "\\", "A        TXT");
  EXPECT_EQ(lines[1], "Comment: " + c69);  // 78 characters, ending at column 78
  ExpectEntry(lines[2], "\\", "B        TXT");
  EXPECT_EQ(lines[3], "Comment: " + c70);       // 79: starts at column 1 and runs past 78
  ExpectEntry(lines[4], "\\", "C        TXT");  // an empty comment writes nothing
  ExpectEntry(lines[5], "\\", "D        TXT");
  EXPECT_EQ(lines[6], std::string(64, ' ') + "Comment: short");
  ExpectEntry(lines[7], "\\Z", "E        TXT");
  EXPECT_EQ(lines[8], std::string(65, ' ') + "Comment: in z");

  const auto& shots = terminal_.Snapshots();
  ASSERT_EQ(shots.size(), 5u);
  // The first dialogue's empty line ends the status line's row; later ones follow a clear.
  const std::vector<std::string> firstRows = {
      "Now searching A:\\",
      lines[0].substr(39),
      "Please enter your comment for this file (70 Characters Max),",
      "Press <ENTER> for none.",
      "Comment:",
      ""};
  EXPECT_EQ(std::vector<std::string>(shots[0].begin(), shots[0].begin() + 6), firstRows);
  EXPECT_EQ(shots[1][0], "");
  EXPECT_EQ(shots[1][1], lines[2].substr(39));
  EXPECT_EQ(shots[1][4], "Comment:");
  EXPECT_EQ(shots[4][0], "Now searching A:\\Z");
  EXPECT_EQ(shots[4][1], lines[7].substr(39));
  // After the last subdirectory the root's status line is drawn again, on a cleared area.
  EXPECT_EQ(console_->GetScreen().RowTrimmed(1), "Now searching A:\\");
  EXPECT_EQ(console_->GetScreen().RowTrimmed(2), "");
}

// The status line names the folder whose file is being asked about, also right after the
// folder's subfolders.
TEST_P(CatalogDirectoryTest, TheStatusLineNamesTheFolderOfEachFileAskedAbout) {
  for (const char* name : {"a/f.txt", "b/g.txt", "b/c/h.txt", "z.txt"})
    DiskFile(name);
  Walk("Y", {"", "", "", ""});
  const auto& shots = terminal_.Snapshots();
  ASSERT_EQ(shots.size(), 4u);
  const char* const folders[] = {"A:\\A", "A:\\B\\C", "A:\\B", "A:\\"};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(shots[i][0], std::string("Now searching ") + folders[i]) << i;
}

TEST_P(CatalogDirectoryTest, AnUnreadableDirectoryKeepsItsLineWithTheReasonAndTheWalkGoesOn) {
  DiskFile("locked/hidden.txt");
  DiskFile("next.txt");
  std::filesystem::permissions(disk_ / "locked", std::filesystem::perms::none);
  // The walk runs in a child without the privileges that would read any directory, through
  // a copy of the interpreter that such a child can reach wherever the build lies.
  files_.CloseAllFiles();
  std::filesystem::remove(work_ / "Catalog.txt");
  for (const auto& dir : {base_, disk_, work_})
    OpenToEveryone(dir);
  ScopedEnvironment comspec({{"COMSPEC", ProgramForNobody(QxcmdPath())}});
  ExitStatus walked = RunAsNobody([&] {
    uint16_t failure = FailureOf([&] {
      OpenCatalog();
      Walk();
      files_.CloseAllFiles();
    });
    // The count of what could not be read comes back in the status.
    return failure == 0 ? static_cast<int>(listing_.unreadCount) : 100 + failure % 100;
  });
  std::filesystem::permissions(disk_ / "locked", std::filesystem::perms::owner_all);
  ASSERT_EQ(walked, (ExitStatus{1, 0}));
  std::vector<std::string> lines = CatalogLines();
  ASSERT_EQ(lines.size(), 3u);
  ExpectEntry(lines[0], "\\", "LOCKED      ");
  EXPECT_TRUE(HasDirectoryMark(lines[0].substr(39))) << lines[0];
  EXPECT_EQ(lines[1], Padded("", 78 - 32) + "Could not be read: Access denied");
  ExpectEntry(lines[2], "\\", "NEXT     TXT");
}

TEST_P(CatalogDirectoryTest, ADepthBeyondTheChannelsEndsTheRunWithAFailure) {
  // Channel 1 is the catalog's and depth d holds channel d + 1, so depth 255 finds none.
  std::filesystem::path deep = disk_;
  for (int depth = 1; depth <= 256; ++depth)
    deep /= "d";
  std::filesystem::create_directories(deep);
  WriteFile(deep / "f.txt", "x");
  EXPECT_EQ(FailureOf([&] { Walk(); }), kBadFileNameOrNumber);
  EXPECT_TRUE(CatalogLines().empty());
}

TEST_P(CatalogDirectoryTest, HostileNamesKeepOneLinePerFileAndRunNothingElse) {
  const std::vector<std::string> names = {"new\nline",
                                          "carriage\rreturn",
                                          "\x1b[2J\x1b[31mred",
                                          "x > y",
                                          "a & b",
                                          "semi;touch PWNED",
                                          "q\"uote'",
                                          "pipe|touch PWNED",
                                          std::string(255, 'n'),
                                          "\xff\xfe bad utf8",
                                          "$(touch PWNED)",
                                          "dir > evil/inner.txt",
                                          "`touch PWNED`/f"};
  for (const std::string& name : names)
    DiskFile(name);
  Walk();
  std::vector<std::string> lines = CatalogLines();
  ASSERT_EQ(lines.size(), names.size());
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 32 || c == 127;
    })) << line;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.ends_with("/dir > evil/inner.txt");
  }));
  for (const auto& dir : {base_, work_, disk_}) {
    EXPECT_FALSE(std::filesystem::exists(dir / "PWNED")) << dir;
  }
}

INSTANTIATE_TEST_SUITE_P(Interpreters, CatalogDirectoryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BuiltIn" : "Spawned"; });

}  // namespace
}  // namespace qx::test
