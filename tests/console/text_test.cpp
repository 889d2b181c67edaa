/*
 * Checks the text helpers: cutting, searching, padding, joining and number formatting on bytes,
 * and column counting on UTF-8 text. Positions count from 1, and a search gives 0 when nothing is
 * found. Counts and positions past the end of a text shorten the result, while negative counts,
 * position 0 and results beyond the longest length fail with kIllegalFunctionCall.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/display_width.h"
#include "support/failure_of.h"

namespace qx {
namespace {

TEST(TextTest, PartsFindAndBlanksFollowTheirEdgeRules) {
  EXPECT_EQ(MiddlePart("abcde", 10, 3), "");
  EXPECT_EQ(MiddlePart("abcde", 3, 32767), "cde");
  EXPECT_EQ(MiddlePart("abcde", 2, 0), "");
  EXPECT_EQ(MiddlePart("abcde", 5, 1), "e");
  EXPECT_EQ(LeftPart("abc", 0), "");
  EXPECT_EQ(LeftPart("abc", 9), "abc");
  EXPECT_EQ(Find("The Volume in drive A", "Volume in drive"), 5);
  EXPECT_EQ(Find("", "Volume in drive"), 0);
  EXPECT_EQ(Find("abc", ""), 1);
  // Nothing is found in an empty text, not even an empty pattern, which otherwise matches at
  // position 1.
  EXPECT_EQ(Find("", ""), 0);
  EXPECT_EQ(Find("abc", "x"), 0);
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
  // Only the low eight bits of the code count: 0x1C4 becomes 0xC4.
  EXPECT_EQ(RepeatCharacter(2, 0x1C4), "\xC4\xC4");
  EXPECT_EQ(RemoveTrailingBlanks(LeftPart("NAME    TXT", 8)), "NAME");
  EXPECT_EQ(RemoveTrailingBlanks("    "), "");
  EXPECT_EQ(RemoveLeadingBlanks(" \tx "), "\tx ");
  EXPECT_EQ(UpperCase(std::string("y\r\0\x82z", 5)), std::string("Y\r\0\x82Z", 5));
  EXPECT_EQ(CharacterOf(255), "\xFF");
  EXPECT_EQ(CodeOfFirst("\xE9x"), 0xE9);
  EXPECT_EQ(Concatenate("ab", "cd"), "abcd");
  EXPECT_EQ(Concatenate(Text(kMaxTextLength - 1, 'a'), "b").size(), 32767u);
}

// ASCII is counted eight bytes at a time: a character of two bytes or of two columns stops the
// count wherever it stands, before, inside or after a word of eight.
TEST(TextTest, ColumnsCountCharactersWhereverTheFirstNonAsciiOneStands) {
  // 17 passes two whole words of eight and one byte more.
  for (size_t ascii = 0; ascii <= 17; ++ascii) {
    const std::string before(ascii, 'a');
    const std::string narrow = before + "\xC3\xA9" + std::string(10, 'b');    // e acute
    const std::string wide = before + "\xE6\xAD\x8C" + std::string(10, 'b');  // two columns
    EXPECT_EQ(DisplayWidth(narrow), ascii + 11);
    EXPECT_EQ(DisplayWidth(wide), ascii + 12);
    // The widest text has 17 + 12 = 29 columns, so 30 also asks for one beyond the end.
    for (size_t column = 0; column <= 30; ++column) {
      SCOPED_TRACE(std::to_string(ascii) + " ASCII bytes, column " + std::to_string(column));
      // Behind the two-byte character an offset is one more than its column, up to the end of the
      // text: with 3 ASCII bytes, column 4 is offset 5.
      const size_t narrowAt = column <= ascii ? column : std::min(column + 1, narrow.size());
      // A wide character across the column stays on the far side of it.
      const size_t wideAt = column <= ascii       ? column
                            : column == ascii + 1 ? ascii
                                                  : std::min(column + 1, wide.size());
      EXPECT_EQ(ColumnOffset(narrow, column), narrowAt);
      EXPECT_EQ(ColumnOffset(wide, column), wideAt);
    }
  }
}

TEST(TextTest, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  std::vector<std::function<void()>> calls = {
      [] { LeftPart("abc", -1); },
      [] { MiddlePart("abc", 0, 1); },
      [] { MiddlePart("abc", 1, -1); },
      [] { Blanks(-1); },
      [] { RepeatCharacter(-1, 'x'); },
      [] { CharacterOf(-1); },
      [] { CharacterOf(256); },
      [] { CodeOfFirst(""); },
      [] { Concatenate(Text(kMaxTextLength, 'a'), "b"); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(FailureOf(calls[i]), kIllegalFunctionCall) << "call " << i;
  }
}

TEST(TextTest, NumberTexts) {
  EXPECT_EQ(NumberString(1), " 1");
  EXPECT_EQ(NumberString(0), " 0");
  EXPECT_EQ(NumberString(-3), "-3");
  EXPECT_EQ(RemoveLeadingBlanks(NumberString(12)), "12");
  // The item text adds a blank behind; the leading blank is the place of the sign, so -32768 has
  // none.
  EXPECT_EQ(NumberItemText(12), " 12 ");
  EXPECT_EQ(NumberItemText(-32768), "-32768 ");
  EXPECT_EQ(NumberItemText(32767), " 32767 ");
}

}  // namespace
}  // namespace qx
