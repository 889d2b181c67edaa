// A whole run over a small disk with a comment for the disk and for every file: in an 80 x 25
// terminal, with the screen checked at each comment dialogue, and with the keys on standard
// input; both give the catalog of the expected file byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kTitle = "Fixture";
const std::string kDiskComment = "Fixture disk for the tests";
const std::string kDiskCommentPrompt =
    "Please enter a comment/description for this disk (60 chars max)...";
const std::string kFileCommentPrompt[] = {
    "Please enter your comment for this file (70 Characters Max),",
    "Press <ENTER> for none.",
};

// The disk: a folder that holds only a folder, a folder whose name has an extension, and a
// name that is not a short name.
std::vector<FixtureFile> CommentedDisk() {
  return {
      {"ARCHIVE/2023/REPORT.DOC", "Annual total\n", UtcTime(2023, 12, 31, 23, 59, 59)},
      {"DOCS/NOTES.TXT", "notes\n", UtcTime(2024, 1, 15, 8, 5)},
      {"OLD.SRC/MAIN.C", "int main(void) { return 0; }\n", UtcTime(1999, 7, 4, 12, 0)},
      {"Plan for May.doc", "May\n", UtcTime(2024, 5, 1, 0, 0)},
      {"README.TXT", "Read me first.\n", UtcTime(2024, 3, 1, 9, 30)},
  };
}

// One file comment dialogue: what row 1 and row 2 show, and the comment typed.
struct FileDialogue {
  std::string statusRow;
  std::string listingLine;
  std::string comment;
};

// The dialogues in the order of the walk. Row 1 keeps the search status line that the walk drew
// before the dialogue, until a plain clear empties it: README.TXT follows Plan for May.doc in the
// same directory, so its row 1 is empty. The comments are empty, 69 and 70 characters long
// among others.
const FileDialogue kDialogues[] = {
    {"Now searching A:\\ARCHIVE\\2023", "REPORT   DOC        13 2023-12-31 23:59", "Yearly report"},
    {"Now searching A:\\DOCS", "NOTES    TXT         6 2024-01-15 08:05", ""},
    {"Now searching A:\\OLD.SRC", "MAIN     C          29 1999-07-04 12:00",
     "Kept from the first version, before the listing reader was rewritten."},
    {"Now searching A:\\", "PLANFO~1 DOC         4 2024-05-01 00:00  /Plan for May.doc",
     "Agenda, travel and the budget for May, to be sent out before the 20th."},
    {"", "README   TXT        15 2024-03-01 09:30", "Start here"},
};

// A working directory and the disk, with the environment that makes the disk drive A.
class CommentedCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFixtureDisk(disk_, CommentedDisk());
    ASSERT_EQ(kDialogues[2].comment.size(), 69u);
    ASSERT_EQ(kDialogues[3].comment.size(), 70u);
  }

  // Checks the catalog against the expected file, and that the listing files are gone.
  void ExpectCatalog() const {
    const std::string expected =
        ReadWholeFile(SourcePath("tests/e2e/fixtures/commented_disk.expected.txt"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(work_.ReadFile("Catalog.txt"), expected);
    EXPECT_EQ(EntryNames(work_.Path()), std::vector<std::string>{"Catalog.txt"});
  }

  TempDir disk_;
  TempDir work_;
};

// Whether the file comment dialogue of d is up, waiting for the comment.
bool ShowsFileDialogue(const PtyScreen& s, const FileDialogue& d) {
  return s.RowText(2) == d.listingLine && s.RowText(5) == "Comment:";
}

TEST_F(CommentedCatalogTest, TerminalRunShowsEachDialogueAndWritesTheExpectedCatalog) {
  PtyScreen screen;
  ASSERT_TRUE(
      screen.Start(QxcatPath(), {},
                   {.env = DriveAEnvironment(disk_.Path(), "FIXTURE"), .workDir = work_.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.fileComments = "y", .diskComments = "y", .title = kTitle}));
  ASSERT_TRUE(BeginDisk(screen, 1));

  // The disk comment dialogue: the prompt on row 2, the typing on row 4 from column 1.
  ASSERT_TRUE(screen.WaitForRow(2, kDiskCommentPrompt)) << screen.Dump();
  screen.Settle();
  EXPECT_EQ(screen.RowText(1), "");
  EXPECT_EQ(screen.RowText(3), "");
  EXPECT_EQ(screen.RowText(4), "");
  EXPECT_EQ(screen.RowText(5), "");
  EXPECT_EQ(screen.Cursor(), (ScreenPos{4, 1})) << screen.Dump();
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.RowText(16), kRule) << "the banner stays";
  ASSERT_TRUE(screen.Send(kDiskComment));
  ASSERT_TRUE(screen.WaitForRow(4, kDiskComment)) << screen.Dump();
  EXPECT_EQ(screen.Cursor(), (ScreenPos{4, static_cast<int>(kDiskComment.size()) + 1}));
  ASSERT_TRUE(screen.Send("\r"));

  for (const FileDialogue& d : kDialogues) {
    SCOPED_TRACE(d.listingLine);
    ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return ShowsFileDialogue(s, d); }))
        << screen.Dump();
    screen.Settle();
    EXPECT_EQ(screen.RowText(1), d.statusRow) << screen.Dump();
    EXPECT_EQ(screen.RowText(2), d.listingLine);
    EXPECT_EQ(screen.RowText(3), kFileCommentPrompt[0]);
    EXPECT_EQ(screen.RowText(4), kFileCommentPrompt[1]);
    EXPECT_EQ(screen.RowText(5), "Comment:");
    EXPECT_EQ(screen.RowText(6), "");
    EXPECT_EQ(screen.Cursor(), (ScreenPos{5, 10})) << screen.Dump();
    ASSERT_TRUE(screen.Send(d.comment));
    // The row's trailing blank is not part of its text when nothing has been typed.
    const std::string typed = d.comment.empty() ? "Comment:" : "Comment: " + d.comment;
    ASSERT_TRUE(screen.WaitForRow(5, typed)) << screen.Dump();
    ASSERT_TRUE(screen.Send("\r"));
  }

  ASSERT_TRUE(screen.WaitForText("Would you like to Process another disk in catalog Fixture?"))
      << screen.Dump();
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0}));
  ExpectCatalog();
}

// The keys of the whole run on standard input, with the interpreter named by COMSPEC or,
// without it, the one built into qxcat.
void BatchRun(const TempDir& disk, const TempDir& work, bool builtIn) {
  std::string keys = "ayy" + kTitle + "\r" + " " + kDiskComment + "\r";
  for (const FileDialogue& d : kDialogues)
    keys += d.comment + "\r";
  keys += "n";
  BatchOptions options;
  options.input = keys;
  options.workDir = work.Path();
  options.env = DriveAEnvironment(disk.Path(), "FIXTURE");
  // The test's own COMSPEC is never passed on: the run has the interpreter set here, or none.
  options.dropped = {"COMSPEC"};
  if (builtIn) options.env.erase("COMSPEC");
  BatchResult result = RunBatch(QxcatPath(), options);
  ASSERT_EQ(result.startError, "");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
}

TEST_F(CommentedCatalogTest, BatchRunWritesTheSameCatalog) {
  BatchRun(disk_, work_, false);
  ExpectCatalog();
}

TEST_F(CommentedCatalogTest, BatchRunWithTheBuiltInInterpreterWritesTheSameCatalog) {
  BatchRun(disk_, work_, true);
  ExpectCatalog();
}

}  // namespace
}  // namespace qx::test
