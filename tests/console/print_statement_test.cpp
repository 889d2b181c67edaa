/*
 * Checks how a chain of print items becomes characters and cursor positions, on an 80-column
 * screen and on a file channel. Items act in the order they are chained, and a chain without End
 * leaves the position behind its last item, where the next statement goes on. RecordingFile has
 * another width and no fit rule, so running the same tab chains on both targets separates the
 * shared tab rule from what depends on the target.
 */
#include "console/print_statement.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "console/screen.h"

namespace qx {
namespace {

// A file channel reduced to what the print model sees: the bytes and the 8-bit file column.
class RecordingFile : public PrintTarget {
 public:
  int Width() const override { return 255; }
  int PrintColumn() const override { return column_; }
  bool AppliesFitRule() const override { return false; }
  void WriteBytes(std::string_view bytes, const CallSite&) override {
    for (char c : bytes) {
      bytes_.push_back(c);
      auto code = static_cast<uint8_t>(c);
      if (code == 13) {
        column_ = 0;
      } else if (code >= 32) {
        ++column_;
      }
    }
  }
  void WriteLineEnd(const CallSite& site) override { WriteBytes("\r\n", site); }

  std::string bytes_;
  // Counts from 0: after 39 characters the next one stands at tab column 40. Only a carriage
  // return or 8-bit overflow brings it back to 0.
  uint8_t column_ = 0;
};

TEST(PrintStatementTest, NumberItemStandsBetweenBlanks) {
  Screen screen;
  PrintStatement(screen)
      .Str("Please insert Disk")
      .Num(1)
      .Str("into Drive ")
      .Str("A")
      .Str(" now.")
      .End();
  EXPECT_EQ(screen.RowTrimmed(1), "Please insert Disk 1 into Drive A now.");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 1);
  PrintStatement(screen).Num(-32768).Num(0);
  EXPECT_EQ(screen.RowTrimmed(2), "-32768  0");
}

TEST(PrintStatementTest, FitRuleMovesAnItemThatDoesNotFit) {
  Screen screen;
  // 50 + 31 = 81 exceeds 80 columns, so the second item moves to row 2 whole instead of being
  // split.
  PrintStatement(screen).Str(std::string(50, 'a')).Str(std::string(31, 'b'));
  EXPECT_EQ(screen.RowTrimmed(1), std::string(50, 'a'));
  EXPECT_EQ(screen.RowTrimmed(2), std::string(31, 'b'));

  screen.PlainClear();
  PrintStatement(screen).Str(std::string(50, 'a')).Str(std::string(30, 'b'));
  // 50 + 30 = 80 just fits. Column 81 stands for a full row whose wrap waits for the next
  // character.
  EXPECT_EQ(screen.Column(), 81);
  // An empty item never moves, not even from the pending wrap.
  PrintStatement(screen).Str("");
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 81);
  PrintStatement(screen).Str("c").End();
  EXPECT_EQ(screen.RowTrimmed(1), std::string(50, 'a') + std::string(30, 'b'));
  EXPECT_EQ(screen.RowTrimmed(2), "c");
  EXPECT_EQ(screen.Row(), 3);

  // A number item counts both of its blanks; an item longer than a row still starts at once.
  screen.PlainClear();
  // 78 + 3 = 81, so the number moves to row 2. The 85 x's do not fit behind it and begin on row 3,
  // leaving five for row 4.
  PrintStatement(screen).Str(std::string(78, 'a')).Num(5).Str(std::string(85, 'x'));
  EXPECT_EQ(screen.RowTrimmed(2), " 5");
  EXPECT_EQ(screen.RowTrimmed(3), std::string(80, 'x'));
  EXPECT_EQ(screen.RowTrimmed(4), "xxxxx");
}

TEST(PrintStatementTest, ExactlyFullRowAndLineEndLeaveNoEmptyRow) {
  Screen screen;
  // The line end takes up the pending wrap, so only one row is advanced, not two.
  PrintLine(screen, std::string(80, 'a'));
  PrintLine(screen, "b");
  EXPECT_EQ(screen.RowTrimmed(2), "b");
  EXPECT_EQ(screen.Row(), 3);
}

TEST(PrintStatementTest, TabRuleOnTheScreen) {
  Screen screen;
  PrintStatement(screen).Str(std::string(39, 'a')).Tab(40).Str("").Str("X").End();
  // 40 characters put the position at 41, past the tab column, so the tab moves to the next row
  // and writes 39 blanks before Y.
  PrintStatement(screen).Str(std::string(40, 'a')).Tab(40).Str("").Str("Y").End();
  PrintStatement(screen).Tab(0).Str("Z").End();
  PrintStatement(screen).Str("q").Tab(-5).Str("W").End();
  EXPECT_EQ(screen.RowTrimmed(1), std::string(39, 'a') + "X");
  EXPECT_EQ(screen.RowTrimmed(2), std::string(40, 'a'));
  EXPECT_EQ(screen.RowTrimmed(3), std::string(39, ' ') + "Y");
  EXPECT_EQ(screen.RowTrimmed(4), "Z");
  EXPECT_EQ(screen.RowTrimmed(5), "q");
  EXPECT_EQ(screen.RowTrimmed(6), "W");
  // From the pending wrap every tab column lies behind the position.
  screen.PlainClear();
  PrintStatement(screen).Str(std::string(80, 'a')).Tab(80).Str("E");
  EXPECT_EQ(screen.RowTrimmed(2), std::string(79, ' ') + "E");
  // Tab columns are taken modulo the width of 80.
  PrintStatement(screen).End();
  PrintStatement(screen).Tab(85).Str("F");
  EXPECT_EQ(screen.RowTrimmed(3), "    F");
}

TEST(PrintStatementTest, TabRuleOnAFileChannel) {
  RecordingFile file;
  PrintStatement(file).Str(std::string(39, 'a')).Tab(40).Str("").Str("X").End();
  EXPECT_EQ(file.bytes_, std::string(39, 'a') + "X\r\n");
  // column_ needs no reset, since End has just written a carriage return.
  file.bytes_.clear();
  PrintStatement(file).Str(std::string(40, 'a')).Tab(40).Str("").Str("Y").End();
  EXPECT_EQ(file.bytes_, std::string(40, 'a') + "\r\n" + std::string(39, ' ') + "Y\r\n");
  file.bytes_.clear();
  PrintStatement(file).Tab(0).End();
  PrintStatement(file).Str("q").Tab(-1).End();
  EXPECT_EQ(file.bytes_, "\r\nq\r\n\r\n");
  // No fit rule and no width of 80: a long line stays one line; tab columns wrap at 255.
  file.bytes_.clear();
  PrintStatement(file).Str(std::string(100, 'a')).Str(std::string(100, 'b')).End();
  EXPECT_EQ(file.bytes_, std::string(100, 'a') + std::string(100, 'b') + "\r\n");
  file.bytes_.clear();
  PrintStatement(file).Tab(300).Str("Z").End();
  EXPECT_EQ(file.bytes_, std::string(44, ' ') + "Z\r\n");
}

TEST(PrintStatementTest, CentringTable) {
  struct Case {
    int length;
    int16_t column;
    int startsAt;
  };
  // The columns equal (79 - length) / 2 with halves rounded to the even neighbour: length 2 gives
  // 38.5 and so 38, length 4 gives 37.5 and also 38. A column of 0 or less prints from column 1.
  const Case cases[] = {{0, 40, 40},  {1, 39, 39},  {2, 38, 38},  {3, 38, 38},  {4, 38, 38},
                        {6, 36, 36},  {24, 28, 28}, {25, 27, 27}, {26, 26, 26}, {28, 26, 26},
                        {30, 24, 24}, {60, 10, 10}, {62, 8, 8},   {77, 1, 1},   {78, 0, 1},
                        {80, 0, 1},   {81, -1, 1},  {82, -2, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CentringColumn(c.length), c.column) << "length " << c.length;
    if (c.length == 0) continue;
    Screen screen;
    PrintCentred(screen, std::string(c.length, 'x'));
    std::string row = screen.RowText(1);
    EXPECT_EQ(static_cast<int>(row.find('x')) + 1, c.startsAt) << "length " << c.length;
  }
}

TEST(PrintStatementTest, TabBeforeTextEndsItAtColumn78) {
  // Length 40 tabs to 39 and covers 39 to 78. Length 79 tabs to 0, which counts as column 1, so it
  // ends at 79.
  for (int length : {1, 40, 78, 79}) {
    Screen screen;
    PrintStatement(screen)
        .Tab(static_cast<int16_t>(79 - length))
        .Str("")
        .Str(std::string(length, 'x'));
    std::string row = screen.RowTrimmed(1);
    EXPECT_EQ(row.size(), length <= 78 ? 78u : 79u) << "length " << length;
  }
}

}  // namespace
}  // namespace qx
