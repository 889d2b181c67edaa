// The real qxcat in terminals of other sizes: 80 x 24 shows the whole dialogue, a smaller one
// tells the size it needs instead, and the dialogue comes back when it is made large enough.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kDriveQuestion =
    "Press the letter of the drive you would like to use for catalogging.";
const std::string kTitlePrompt(Dialogue::kTitlePrompt);
const std::string kNeeded = "Quindle Catalog needs at least 80 columns by 24 rows.";

// Whether the screen shows the drive question and the banner below it, up to row 23.
bool ShowsDialogue(const PtyScreen& s) {
  return s.RowText(2) == kDriveQuestion && s.RowText(16) == kRule &&
         s.RowText(17).find("Quindle Catalog version 1.0A") != std::string::npos &&
         s.RowText(23) == kRule;
}

// Whether the screen shows the size notice for a terminal of rows x cols, centred, and
// nothing else.
bool ShowsNotice(const PtyScreen& s, int rows, int cols) {
  const std::string first =
      "This terminal is " + std::to_string(cols) + " columns by " + std::to_string(rows) + " rows.";
  const std::string lines[] = {first, kNeeded, "Please make it larger."};
  const int top = (rows - 3) / 2 + 1;
  for (int row = 1; row <= s.Rows(); ++row) {
    const int index = row - top;
    std::string expected;
    if (index >= 0 && index < 3) {
      const std::string& line = lines[index];
      expected =
          std::string(static_cast<size_t>(cols - static_cast<int>(line.size())) / 2, ' ') + line;
    }
    if (s.RowText(row) != expected) return false;
  }
  return !s.CursorVisible();
}

TEST(TerminalSizeTest, EightyByTwentyFourShowsTheDialogueAndBanner) {
  TempDir dir;
  PtyScreen screen;
  ASSERT_TRUE(
      screen.Start(QxcatPath(), {}, {.env = {}, .workDir = dir.Path(), .rows = 24, .cols = 80}));
  EXPECT_TRUE(screen.WaitFor(ShowsDialogue)) << screen.Dump();
  screen.Settle();
  EXPECT_TRUE(ShowsDialogue(screen)) << screen.Dump();
  EXPECT_EQ(screen.RowText(24), "") << screen.Dump();
  // The title line is typed on row 4 with the cursor on it, as at 25 rows.
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + std::string(40, '-'))) << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 35} && s.CursorVisible();
  })) << screen.Dump();
}

TEST(TerminalSizeTest, ASmallTerminalShowsTheSizeNeededUntilItIsLarger) {
  TempDir dir;
  PtyScreen screen;
  ASSERT_TRUE(
      screen.Start(QxcatPath(), {}, {.env = {}, .workDir = dir.Path(), .rows = 20, .cols = 60}));
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) { return ShowsNotice(s, 20, 60); }))
      << screen.Dump();
  screen.Resize(25, 80);
  EXPECT_TRUE(screen.WaitFor(ShowsDialogue)) << screen.Dump();

  // A line being typed: one column too few hides it and its cursor, and 80 x 24 brings both
  // back from the screen as it stands.
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  ASSERT_TRUE(screen.WaitForRow(4, kTitlePrompt + std::string(40, '-'))) << screen.Dump();
  ASSERT_TRUE(screen.Send("Bj\u00f6rk"));
  ASSERT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bj\u00f6rk" + std::string(34, '-')))
      << screen.Dump();
  screen.Resize(25, 79);
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) { return ShowsNotice(s, 25, 79); }))
      << screen.Dump();
  screen.Resize(24, 80);
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bj\u00f6rk" + std::string(34, '-')))
      << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 40} && s.CursorVisible();
  })) << screen.Dump();
  EXPECT_EQ(screen.RowText(16), kRule) << screen.Dump();
}

}  // namespace
}  // namespace qx::test
