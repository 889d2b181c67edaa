// The real qxcat in an 80 x 25 terminal: the banner and the questions of the dialogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kDriveQuestion[] = {
    "Press the letter of the drive you would like to use for catalogging.",
    "(for example press A B C etc).",
};
const std::string kFileCommentQuestion[] = {
    "Press the letter Y now if you would like to add comments to each",
    "file as it is processed.  Press any other key to continue without",
    "adding comments to your files.",
};
const std::string kDiskCommentQuestion[] = {
    "Press the letter Y now if you would like to add comments to each",
    "DISK as it is processed.  Press any other key to continue without",
    "adding comments to your DISKS.",
};
const std::string kTitlePrompt(Dialogue::kTitlePrompt);

// The column where a centred text of length L starts: (79 - L) / 2 with halves going to the
// even neighbour (the default rounding mode), and never left of column 1.
int CentredStart(size_t length) {
  return std::max(static_cast<int>(std::nearbyint((79.0 - static_cast<double>(length)) / 2)), 1);
}

// Whether the dialogue area shows lines on rows 2 onwards, with row 1 empty.
bool ShowsQuestion(const PtyScreen& screen, const std::string* lines, size_t count) {
  if (screen.RowText(1) != "") return false;
  for (size_t i = 0; i < count; ++i) {
    if (screen.RowText(static_cast<int>(i) + 2) != lines[i]) return false;
  }
  return true;
}

// The dialogue in a terminal of 80 x 25, in a scratch working directory.
class QxcatDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_.Start(QxcatPath(), {}, {.env = {}, .workDir = dir_.Path()}));
  }

  // Waits for the question and for the program to settle on it.
  template <size_t N>
  void ExpectQuestion(const std::string (&lines)[N]) {
    EXPECT_TRUE(screen_.WaitFor([&](const PtyScreen& s) { return ShowsQuestion(s, lines, N); }))
        << screen_.Dump();
    screen_.Settle();
    EXPECT_TRUE(ShowsQuestion(screen_, lines, N)) << screen_.Dump();
  }

  TempDir dir_;
  PtyScreen screen_;
};

TEST_F(QxcatDialogueTest, BannerIsCentredBelowTheDriveQuestion) {
  ExpectQuestion(kDriveQuestion);
  EXPECT_EQ(screen_.RowText(15), "");
  EXPECT_EQ(screen_.RowText(16), kRule);
  EXPECT_EQ(screen_.RowText(23), kRule);
  EXPECT_EQ(screen_.RowText(24), "");
  EXPECT_EQ(screen_.RowText(25), "");
  EXPECT_EQ(screen_.ColumnOf(17, "Quindle Catalog version 1.0A"), 26) << screen_.Dump();
  EXPECT_EQ(screen_.ColumnOf(19, "For more quindle utilities - or for any computer need - Please"),
            8)
      << screen_.Dump();
  for (int row = 17; row <= 22; ++row) {
    std::string text = screen_.RowText(row);
    size_t first = text.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos) << "banner row " << row << " is empty\n" << screen_.Dump();
    EXPECT_EQ(static_cast<int>(first) + 1, CentredStart(text.size() - first))
        << "banner row " << row << "\n"
        << screen_.Dump();
  }
  EXPECT_EQ(screen_.RowText(4), "");
  EXPECT_FALSE(screen_.CursorVisible()) << "a single key is read with the cursor hidden";
}

TEST_F(QxcatDialogueTest, DriveQuestionTakesOnlyALowerCaseLetter) {
  ExpectQuestion(kDriveQuestion);
  for (std::string_view refused : {"A", "1", "\r"}) {
    ASSERT_TRUE(screen_.Send(refused));
    ExpectQuestion(kDriveQuestion);
  }
  ASSERT_TRUE(screen_.Send("a"));
  ExpectQuestion(kFileCommentQuestion);
  EXPECT_EQ(screen_.RowText(16), kRule) << "the banner stays";
  EXPECT_FALSE(screen_.CursorVisible());
  ASSERT_TRUE(screen_.Send("n"));
  ExpectQuestion(kDiskCommentQuestion);
}

TEST_F(QxcatDialogueTest, BreakAtTheTitleEndsTheRunAndRestoresTheTerminal) {
  ExpectQuestion(kDriveQuestion);
  ASSERT_TRUE(screen_.Send("ann"));
  EXPECT_TRUE(screen_.WaitForRow(4, kTitlePrompt + std::string(40, '-'))) << screen_.Dump();
  screen_.Settle();
  EXPECT_EQ(screen_.RowText(2),
            "Please give your catalog a title, so that you can identify it later.");
  EXPECT_EQ(screen_.RowText(3), "For example, you could use C Drive, Box A, 360K floppies, etc.");
  EXPECT_EQ(screen_.Cursor(), (ScreenPos{4, 35})) << screen_.Dump();
  EXPECT_TRUE(screen_.CursorVisible()) << "the cursor shows while a line is typed";
  ASSERT_TRUE(screen_.Send("Box"));
  EXPECT_TRUE(screen_.WaitForRow(4, kTitlePrompt + "Box" + std::string(37, '-'))) << screen_.Dump();

  ASSERT_TRUE(screen_.Send(Keys::kCtrlC));
  // The report stands at the cursor, right after the typed text; the key wait follows on the
  // next line, since both sides are the terminal.
  EXPECT_TRUE(screen_.WaitForText(Dialogue::kKeyWait)) << screen_.Dump();
  screen_.Settle();
  EXPECT_EQ(screen_.RowText(4), kTitlePrompt + "Box*Break*" + std::string(30, '-'))
      << screen_.Dump();
  EXPECT_EQ(screen_.RowText(5), Dialogue::kKeyWait);
  std::optional<ExitStatus> status = AnswerKeyWait(screen_);
  ASSERT_TRUE(status.has_value()) << screen_.Dump();
  EXPECT_EQ(status->signal, 0) << *status;
  ExpectTerminalRestored(screen_);
  EXPECT_TRUE(screen_.WaitForText("*Break*", std::chrono::milliseconds(0))) << screen_.Dump();
}

}  // namespace
}  // namespace qx::test
