// The real qxcat in an 80 x 25 terminal with a UTF-8 locale, over a disk whose names are not
// ASCII, with a title and a comment typed in UTF-8: the screen keeps one cell per byte, and
// the terminal shows each character once, one or two columns wide, with the cursor on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/display_width.h"
#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::string kTitlePrompt(Dialogue::kTitlePrompt);
const std::string kTitle = "Caf\u00e9 \u5317\u4eac";        // 12 bytes, 9 columns
const std::string kComment = "\u00dcn\u00ef \u6ce8\u91ca";  // 10 bytes, 8 columns
const std::string kLong = "\u957f";                         // a wide character, bytes E9 95 BF

// The disk: a name with a two-byte character, one with wide characters, and one whose
// listing line passes column 80 inside a character.
std::vector<FixtureFile> Utf8Disk() {
  std::string longName;
  for (int i = 0; i < 16; ++i)
    longName += kLong;
  const time_t when = UtcTime(2024, 6, 1, 12, 0);
  return {
      {"Bj\u00f6rk.txt", "hi\n", when},
      {"\u4e2d\u6587\u540d\u5b57.txt", "x\n", when},
      {longName + ".txt", "z\n", when},
  };
}

// Whether the file comment dialogue waits, the line typed after "Comment:" on row row.
bool WaitsForComment(const PtyScreen& s, int row) {
  return s.RowText(row) == "Comment:" && s.Cursor() == ScreenPos{row, 10} && s.CursorVisible();
}

TEST(Utf8ScreenTest, NamesTitleAndCommentsShowAsTheirCharacters) {
  TempDir disk;
  TempDir work;
  WriteFixtureDisk(disk, Utf8Disk());
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(
      QxcatPath(), {}, {.env = DriveAEnvironment(disk.Path(), "NAMES"), .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.fileComments = "y", .title = std::nullopt}));
  ASSERT_TRUE(screen.WaitForRow(4, kTitlePrompt + std::string(40, '-'))) << screen.Dump();

  // The title's 12 bytes take 12 of the 40 hyphens' cells and 9 columns: the cursor after it
  // stands on column 35 + 9, and one character back on that wide character.
  ASSERT_TRUE(screen.Send(kTitle));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + kTitle + std::string(28, '-'))) << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 44};
  })) << screen.Dump();
  ASSERT_TRUE(screen.Send(Keys::kLeft));
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 42};
  })) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));
  ASSERT_TRUE(BeginDisk(screen, 1));

  // Each file's listing line on row 2 shows its real path as it is spelt.
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return WaitsForComment(s, 5); }))
      << screen.Dump();
  EXPECT_EQ(screen.RowText(2), "BJ\u00d6RK    TXT         3 2024-06-01 12:00  /Bj\u00f6rk.txt")
      << screen.Dump();
  ASSERT_TRUE(screen.Send(kComment));
  EXPECT_TRUE(screen.WaitForRow(5, "Comment: " + kComment)) << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{5, 18};
  })) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));

  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.RowText(2).find("/\u4e2d") != std::string::npos && WaitsForComment(s, 5);
  })) << screen.Dump();
  EXPECT_EQ(screen.RowText(2),
            "____~1   TXT         2 2024-06-01 12:00  /\u4e2d\u6587\u540d\u5b57.txt");
  EXPECT_EQ(screen.ColumnOf(2, ".txt"), 51) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));

  // Row 2 ends inside the 13th character: its two bytes there, and the one on row 3, show as
  // their code page glyphs.
  std::string rowTwo = "______~1 TXT         2 2024-06-01 12:00  /";
  for (int i = 0; i < 12; ++i)
    rowTwo += kLong;
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return WaitsForComment(s, 6); }))
      << screen.Dump();
  EXPECT_EQ(screen.RowText(2), rowTwo + "\u0398\u00f2") << screen.Dump();
  EXPECT_EQ(screen.RowText(3), "\u2510" + kLong + kLong + kLong + ".txt");
  ASSERT_TRUE(screen.Send("\r"));

  ASSERT_TRUE(screen.WaitForText("Would you like to Process another disk in catalog " + kTitle))
      << screen.Dump();
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_TRUE(status.has_value()) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // The catalog has the bytes as typed and listed.
  const std::string catalog = work.ReadFile("Catalog.txt");
  EXPECT_NE(catalog.find("CATALOG ENTITLED: " + kTitle), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/Bj\u00f6rk.txt\r\n"), std::string::npos) << catalog;
  // The comment line ends at column 78 by the comment's columns, not its bytes.
  const size_t blanks = 78 - (9 + DisplayWidth(kComment));
  EXPECT_NE(catalog.find("\r\n" + std::string(blanks, ' ') + "Comment: " + kComment + "\r\n"),
            std::string::npos)
      << catalog;
}

// A character of no width shows in the cell of the one before it, in a listed name as in a
// typed line, and the line input's keys take a character whole, its marks with it.
TEST(Utf8ScreenTest, MarksJoinTheirCharacterAndBackspaceTakesACharacterWhole) {
  const std::string decomposed = "cafe\u0301.txt";  // as macOS spells "café.txt"
  TempDir disk;
  TempDir work;
  WriteFixtureDisk(disk, {{decomposed, "hi\n", UtcTime(2024, 6, 1, 12, 0)}});
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(
      QxcatPath(), {}, {.env = DriveAEnvironment(disk.Path(), "MARKS"), .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.fileComments = "y", .title = std::nullopt}));
  ASSERT_TRUE(screen.WaitForRow(4, kTitlePrompt + std::string(40, '-'))) << screen.Dump();

  ASSERT_TRUE(screen.Send("Bj\u00e9"));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bj\u00e9" + std::string(36, '-')))
      << screen.Dump();
  // The two cells of é go blank, and the cursor stands after j.
  ASSERT_TRUE(screen.Send(Keys::kBackspace));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bj  " + std::string(36, '-'))) << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 37};
  })) << screen.Dump();
  // o and a combining diaeresis: one column, and one Backspace takes both.
  ASSERT_TRUE(screen.Send("o\u0308"));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bjo\u0308" + std::string(35, '-')))
      << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    return s.Cursor() == ScreenPos{4, 38};
  })) << screen.Dump();
  ASSERT_TRUE(screen.Send(Keys::kBackspace));
  EXPECT_TRUE(screen.WaitForRow(4, kTitlePrompt + "Bj   " + std::string(35, '-'))) << screen.Dump();
  ASSERT_TRUE(screen.Send("\u00f6\r"));
  ASSERT_TRUE(BeginDisk(screen, 1));

  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) { return WaitsForComment(s, 5); }))
      << screen.Dump();
  const int name = screen.ColumnOf(2, "/" + decomposed);
  EXPECT_NE(name, 0) << screen.Dump();
  EXPECT_EQ(screen.ColumnOf(2, ".txt"), name + 5) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_TRUE(status.has_value()) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  const std::string catalog = work.ReadFile("Catalog.txt");
  EXPECT_NE(catalog.find("CATALOG ENTITLED: Bj\u00f6\r\n"), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/" + decomposed + "\r\n"), std::string::npos) << catalog;
}

}  // namespace
}  // namespace qx::test
