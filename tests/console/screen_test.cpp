/*
 * Checks the cursor, text window, clears and function-key line of an 80 by 25 screen. Written
 * characters move the cursor through the window and scroll only its rows, while rows outside keep
 * what they show. Several tests start from DialogueScreen, and the refusal tests compare Snapshot
 * before and after a call to show that it changed nothing. The window and the visibility of the
 * function-key line decide which rows the cursor may be put on, so the order of these calls
 * matters.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/failure_of.h"

namespace qx {
namespace {

// Everything a failing operation must leave as it was.
std::string Snapshot(const Screen& screen) {
  // Scroll and beep counts are not part of it, so tests that need them compare them separately.
  std::string state;
  for (int row = 1; row <= Screen::kRows; ++row)
    state += screen.RowText(row);
  state += std::to_string(screen.Row()) + "," + std::to_string(screen.Column()) + "," +
           std::to_string(screen.Top()) + "," + std::to_string(screen.Bottom());
  return state;
}

void Write(Screen& screen, const std::string& text) {
  for (char c : text)
    screen.WriteChar(static_cast<uint8_t>(c));
}

// Rows 16 to 23 hold a banner and the text window is rows 1 to 14, as in the dialogue.
Screen DialogueScreen() {
  Screen screen;
  // The banner is written before the window is set, because a window of 1 to 14 makes
  // CursorPosition refuse rows between it and row 25.
  for (int row = 16; row <= 23; ++row) {
    screen.CursorPosition(row, 1);
    Write(screen, "banner " + std::to_string(row));
  }
  screen.SetTextWindow(1, 14);
  return screen;
}

TEST(ScreenTest, WritingWrapsAndScrollsInsideTheWindow) {
  Screen screen = DialogueScreen();
  Write(screen, std::string(80, 'a'));
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 81);
  screen.NewLine();
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 1);

  screen.CursorPosition(14, 80);
  Write(screen, "yz");  // y fills column 80, z wraps and scrolls the window
  EXPECT_EQ(screen.RowTrimmed(13), std::string(79, ' ') + "y");
  EXPECT_EQ(screen.RowTrimmed(14), "z");
  EXPECT_EQ(screen.Row(), 14);
  EXPECT_EQ(screen.Column(), 2);
  // The a's were written on row 1 and scrolled out; the row now shows what row 2 held, which was
  // blank.
  EXPECT_EQ(screen.RowTrimmed(1), "");  // the row of a's was row 2 and has moved up
  EXPECT_EQ(screen.Scrolls(), 1u);
  for (int row = 16; row <= 23; ++row)
    EXPECT_EQ(screen.RowTrimmed(row), "banner " + std::to_string(row));

  // Row 25 lies below the window: a new line there goes to the window's bottom row and scrolls.
  screen.CursorPosition(25, 1);
  Write(screen, "low");
  screen.NewLine();
  EXPECT_EQ(screen.Row(), 14);
  EXPECT_EQ(screen.RowTrimmed(25), "low");
  EXPECT_EQ(screen.RowTrimmed(13), "z");
  EXPECT_EQ(screen.Scrolls(), 2u);
}

// Writing a text at once shows what writing it a byte at a time shows: runs of characters
// that wrap, scroll the window and meet control codes on the way.
TEST(ScreenTest, WritingBytesAtOnceEqualsWritingThemOneByOne) {
  // The texts mix characters with codes that move the cursor, clear or beep. The last one gives
  // its length 6 because a leading zero byte would otherwise end the literal.
  const std::string texts[] = {
      std::string(200, 'p'),
      "Now searching" + std::string(50, ' ') + "\x1C\x1D tab\there\x07 line\rend\n",
      std::string(79, 'q') + "\x1E\x1Fwrapped\x0Bhome \x0C cleared " + std::string(90, 'r'),
      std::string("\x00\x01\x1B\x7F\xB0\xFF", 6) + std::string(1000, 's'),
  };
  const int starts[][2] = {{1, 1}, {13, 70}, {14, 80}, {25, 75}};
  for (const std::string& text : texts) {
    for (const auto& start : starts) {
      Screen byBytes = DialogueScreen();
      Screen atOnce = DialogueScreen();
      byBytes.CursorPosition(start[0], start[1]);
      atOnce.CursorPosition(start[0], start[1]);
      Write(byBytes, text);
      atOnce.WriteBytes(text, CallSite::current());
      EXPECT_EQ(Snapshot(atOnce), Snapshot(byBytes)) << start[0] << "," << start[1];
      EXPECT_EQ(atOnce.Scrolls(), byBytes.Scrolls());
      EXPECT_EQ(atOnce.TakeBeeps(), byBytes.TakeBeeps());
    }
  }
}

TEST(ScreenTest, SingleRowWindowBlanksOnScroll) {
  Screen screen;
  // Top and bottom may be equal; scrolling then has no row to move up and only blanks.
  screen.SetTextWindow(3, 3);
  Write(screen, "abc");
  screen.NewLine();
  EXPECT_EQ(screen.RowTrimmed(3), "");
  EXPECT_EQ(screen.Row(), 3);
}

TEST(ScreenTest, ControlCodes) {
  // Code 9 goes to the next of columns 1, 9, 17 and so on, at most 81; from a pending wrap it
  // wraps first, so row 5 column 81 becomes row 6 column 9. Codes 28 and 29 step right and left
  // across row ends but stop at the window's last and first cell. Codes 30 and 31 stop at its top
  // and bottom rows. Code 11 goes to its first cell, 13 and 10 both start the next row, and 1
  // advances like a character.
  struct Case {
    int row, column;
    uint8_t code;
    int rowAfter, columnAfter;
  };
  // The text window is rows 5 to 10.
  const Case cases[] = {
      {5, 1, 9, 5, 9},   {5, 9, 9, 5, 17},     {5, 80, 9, 5, 81},  {5, 81, 9, 6, 9},
      {6, 80, 28, 7, 1}, {10, 80, 28, 10, 80}, {6, 5, 28, 6, 6},   {6, 1, 29, 5, 80},
      {5, 1, 29, 5, 1},  {6, 81, 29, 6, 80},   {6, 3, 30, 5, 3},   {5, 3, 30, 5, 3},
      {9, 3, 31, 10, 3}, {10, 3, 31, 10, 3},   {25, 3, 30, 25, 3}, {8, 7, 11, 5, 1},
      {8, 7, 13, 9, 1},  {8, 7, 10, 9, 1},     {8, 7, 7, 8, 7},    {8, 7, 1, 8, 8},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.SetTextWindow(5, 10);
    // CursorPosition refuses column 81, so the pending wrap is reached by writing into column 80.
    if (c.column == 81) {
      screen.CursorPosition(c.row, 80);
      screen.WriteChar('x');
    } else {
      screen.CursorPosition(c.row, c.column);
    }
    screen.WriteChar(c.code);
    EXPECT_EQ(screen.Row(), c.rowAfter)
        << "code " << int(c.code) << " at " << c.row << "," << c.column;
    EXPECT_EQ(screen.Column(), c.columnAfter)
        << "code " << int(c.code) << " at " << c.row << "," << c.column;
    EXPECT_EQ(screen.TakeBeeps(), c.code == 7 ? 1 : 0);
  }
}

TEST(ScreenTest, Clears) {
  Screen screen = DialogueScreen();
  Write(screen, "top");
  screen.ToggleFunctionKeyLine();
  EXPECT_EQ(screen.RowText(25).substr(0, 11), "1       2  ");
  // Labels stand 8 columns apart, so the tenth begins at offset 9 * 8 = 72.
  EXPECT_EQ(screen.RowTrimmed(25).substr(72), "10");

  screen.CursorPosition(5, 5);
  screen.Clear(2);  // the window only; row 25 untouched
  EXPECT_EQ(screen.RowTrimmed(1), "");
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.RowTrimmed(16), "banner 16");

  Write(screen, "top");
  screen.Clear(1);  // no graphics area: nothing happens
  EXPECT_EQ(screen.RowTrimmed(1), "top");

  screen.ToggleFunctionKeyLine();
  EXPECT_EQ(screen.RowTrimmed(25), "");
  screen.CursorPosition(25, 1);
  Write(screen, "bottom");
  // Without an argument the window and row 25 are cleared, while the banner between them stays;
  // the cursor returns from row 25 to the window.
  screen.Clear(std::nullopt);
  EXPECT_EQ(screen.RowTrimmed(1), "");
  EXPECT_EQ(screen.RowTrimmed(25), "");
  EXPECT_EQ(screen.RowTrimmed(16), "banner 16");
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);

  screen.Clear(0);
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(screen.RowTrimmed(row), "") << "row " << row;
  EXPECT_EQ(screen.Top(), 1);
  EXPECT_EQ(screen.Bottom(), 14);

  std::string before = Snapshot(screen);
  EXPECT_EQ(FailureOf([&] { screen.Clear(3); }), kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([&] { screen.Clear(-1); }), kIllegalFunctionCall);
  EXPECT_EQ(Snapshot(screen), before);
}

// The row outside the window keeps what it shows through the dialogue's scrolling and clears;
// rows of the window and the function-key line take nothing.
TEST(ScreenTest, ARowOutsideTheWindowKeepsItsText) {
  Screen screen = DialogueScreen();
  Write(screen, "ab");
  // 85 characters are cut at 80 instead of wrapping, and the shorter text after it replaces the
  // whole row rather than its first five cells.
  screen.ShowOutsideWindow(24, std::string(85, 'x'));
  screen.ShowOutsideWindow(24, "short");
  screen.ShowOutsideWindow(15, std::string(85, 'y'));
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 3);
  for (int row : {0, 1, 14, 25, 26})
    screen.ShowOutsideWindow(row, "refused");
  for (int row = 1; row <= 20; ++row)
    screen.NewLine();
  screen.PlainClear();
  EXPECT_EQ(screen.RowTrimmed(24), "short");
  EXPECT_EQ(screen.RowText(15), std::string(80, 'y'));
  EXPECT_EQ(screen.RowTrimmed(16), "banner 16");
  for (int row : {1, 14, 25})
    EXPECT_EQ(screen.RowTrimmed(row), "") << "row " << row;
  screen.WholeClear();
  EXPECT_EQ(screen.RowTrimmed(24), "");
}

TEST(ScreenTest, CursorPositionChecksBeforeMoving) {
  Screen screen = DialogueScreen();
  screen.CursorPosition(3, 80);
  screen.WriteChar('x');
  screen.CursorPosition(4, std::nullopt);  // an absent column keeps the pending wrap
  EXPECT_EQ(screen.Column(), 81);
  screen.CursorPosition(std::nullopt, 7);
  EXPECT_EQ(screen.Row(), 4);
  EXPECT_EQ(screen.Column(), 7);
  screen.CursorPosition(25, 1);  // row 25 while the function-key line is hidden
  EXPECT_EQ(screen.Row(), 25);

  screen.CursorPosition(2, 2);
  std::string before = Snapshot(screen);
  // Each pair breaks one limit: row 15 lies between the window and row 25, and columns run from 1
  // to 80. A valid half is not applied when the other half fails.
  const std::pair<std::optional<int>, std::optional<int>> bad[] = {
      {15, 1},           {0, 1}, {-1, 1}, {256, 1}, {2, 0}, {2, 81}, {2, 256}, {std::nullopt, -3},
      {15, std::nullopt}};
  for (auto [row, column] : bad) {
    EXPECT_EQ(FailureOf([&] { screen.CursorPosition(row, column); }), kIllegalFunctionCall);
    EXPECT_EQ(Snapshot(screen), before);
  }
  // While the function-key line is shown, row 25 belongs to it and cannot take the cursor.
  screen.ToggleFunctionKeyLine();
  EXPECT_EQ(FailureOf([&] { screen.CursorPosition(25, 1); }), kIllegalFunctionCall);
}

TEST(ScreenTest, SetTextWindowChecksItsPair) {
  Screen screen;
  Write(screen, "kept");
  std::string before = Snapshot(screen);
  const std::pair<int, int> bad[] = {{0, 5}, {6, 5}, {1, 26}, {-1, 3}, {26, 26}};
  for (auto [top, bottom] : bad) {
    EXPECT_EQ(FailureOf([&] { screen.SetTextWindow(top, bottom); }), kIllegalFunctionCall);
    EXPECT_EQ(Snapshot(screen), before);
  }
  screen.SetTextWindow(1, 25);
  EXPECT_EQ(screen.Bottom(), 25);
  screen.SetTextWindow(3, 14);
  EXPECT_EQ(screen.Row(), 3);
  EXPECT_EQ(screen.RowTrimmed(1), "kept");  // nothing is cleared
  screen.ToggleFunctionKeyLine();
  EXPECT_EQ(FailureOf([&] { screen.SetTextWindow(1, 25); }), kIllegalFunctionCall);
  // With the function-key line shown, 24 is accepted as the bottom row while 25 is not.
  screen.SetTextWindow(1, 24);
}

}  // namespace
}  // namespace qx
