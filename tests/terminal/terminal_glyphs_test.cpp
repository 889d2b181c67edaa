#include "terminal/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace qx {
namespace {

class TerminalGlyphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

 private:
  std::string previous_;
};

// One row of cells and how the terminal shows it: the characters in order, and for each cell
// the terminal column (from 0) of the character that shows it.
struct LayoutCase {
  const char* name;
  std::string bytes;
  bool utf8;
  std::u32string shown;
  std::vector<int> cellColumns;
};

// The shown characters of a row, in order, each followed by those drawn in its cell.
std::u32string Characters(const ShownRow& row) {
  std::u32string text;
  for (const ShownGlyph& glyph : row.glyphs) {
    text.push_back(glyph.character);
    for (char32_t mark : glyph.marks) {
      if (mark != 0) text.push_back(mark);
    }
  }
  return text;
}

TEST_F(TerminalGlyphsTest, RowsShowTheCharactersTheirBytesMake) {
  const LayoutCase cases[] = {
      {"ascii", "Ab ~", true, U"Ab ~", {0, 1, 2, 3}},
      {"two-byte sequence", "Bj\xC3\xB6rk", true, U"Bj\u00F6rk", {0, 1, 2, 2, 3, 4}},
      {"three-byte sequence", "\xE2\x82\xAC!", true, U"\u20AC!", {0, 0, 0, 1}},
      {"wide characters",
       "\xE4\xB8\xAD\xE6\x96\x87.txt",
       true,
       U"\u4E2D\u6587.txt",
       {0, 0, 0, 2, 2, 2, 4, 5, 6, 7}},
      {"wide four-byte", "\xF0\x9F\x98\x80!", true, U"\U0001F600!", {0, 0, 0, 0, 2}},
      {"lone lead byte",
       "\xC3"
       "A",
       true,
       U"\u251C"
       "A",
       {0, 1}},
      {"lone continuation byte", "a\xA9", true, U"a\u2310", {0, 1}},
      {"overlong form", "\xC0\xAF", true, U"\u2514\u00BB", {0, 1}},
      {"surrogate", "\xED\xA0\x80", true, U"\u03C6\u00E1\u00C7", {0, 1, 2}},
      {"C1 control", "\xC2\x85", true, U"\u252C\u00E0", {0, 1}},
      {"combining mark", "e\xCC\x81!", true, U"e\u0301!", {0, 0, 0, 1}},
      {"name spelt decomposed",
       "cafe\xCC\x81.txt",
       true,
       U"cafe\u0301.txt",
       {0, 1, 2, 3, 3, 3, 4, 5, 6, 7}},
      {"variation selector",
       "\xE2\x9D\xA4\xEF\xB8\x8F.",
       true,
       U"\u2764\uFE0F.",
       {0, 0, 0, 0, 0, 0, 1}},
      {"joiner after a wide character",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
       true,
       U"\U0001F468\U0001F469",
       {0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
      {"marks beyond what a cell holds",
       "a\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85"
       "b",
       true,
       U"a\u0301\u0302\u0303\u0304b",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"combining mark at the row's start", "\xCC\x81x", true, U" \u0301x", {0, 0, 1}},
      {"direction control", "a\xE2\x80\xAE", true, U"a\u0393\u00C7\u00AB", {0, 1, 2, 3}},
      {"cut by the row end", "a\xE2\x82", true, U"a\u0393\u00E9", {0, 1, 2}},
      {"wide character cut by the row end", "\xE4\xB8", true, U"\u03A3\u2555", {0, 1}},
      {"control bytes",
       std::string("\x00\x01\x07\x1B\x7F", 5),
       true,
       U" \u263A\u2022\u2190\u2302",
       {0, 1, 2, 3, 4}},
      {"high cp437 bytes", "\xB0\xDB\xE1\xFF", true, U"\u2591\u2588\u00DF\u00A0", {0, 1, 2, 3}},
      {"no utf8 locale", std::string("a\x01\xC3\xA9\x00", 5), false, U"a??? ", {0, 1, 2, 3, 4}},
  };
  for (const LayoutCase& c : cases) {
    ShownRow row = LayOutRow(c.bytes, c.utf8);
    EXPECT_EQ(Characters(row), c.shown) << c.name;
    EXPECT_EQ(row.cellColumns, c.cellColumns) << c.name;
    // Each character starts where the one before it ends, and the row's width is where the
    // last one ends.
    int column = 0;
    for (const ShownGlyph& glyph : row.glyphs) {
      EXPECT_EQ(glyph.column, column) << c.name;
      column += glyph.width;
    }
    EXPECT_EQ(row.width, column) << c.name;
  }
}

TEST_F(TerminalGlyphsTest, NoByteReachesTheTerminalAsAControlCharacter) {
  for (bool utf8 : {true, false}) {
    for (int code = 0; code < 256; ++code) {
      std::u32string shown = Characters(LayOutRow(std::string(1, static_cast<char>(code)), utf8));
      ASSERT_EQ(shown.size(), 1u) << code;
      EXPECT_GE(shown[0], 32u) << code;
      EXPECT_FALSE(shown[0] >= 0x7F && shown[0] <= 0x9F) << code;
    }
  }
  // Every lead byte with every continuation byte: one character or a glyph per cell, never a
  // control, and never wider than the cells.
  for (int lead = 0x80; lead < 256; ++lead) {
    for (int next = 0x80; next < 0xC0; ++next) {
      std::string bytes = {static_cast<char>(lead), static_cast<char>(next)};
      ShownRow row = LayOutRow(bytes, true);
      ASSERT_EQ(row.cellColumns.size(), 2u);
      EXPECT_LE(row.width, 2);
      for (const ShownGlyph& glyph : row.glyphs)
        EXPECT_FALSE(glyph.character < 32 || (glyph.character >= 0x7F && glyph.character <= 0x9F));
    }
  }
  // Every character after a letter: what reaches the terminal in the letter's cell is never a
  // control, a joiner or a control of the writing direction, which could change how the rest
  // of the row is shown.
  const auto harmless = [](char32_t c) {
    return c >= 32 && !(c >= 0x7F && c <= 0x9F) && c != 0x200D && c != 0x200E && c != 0x200F &&
           !(c >= 0x202A && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069) && c != 0x061C;
  };
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes = "a";
    AppendUtf8(bytes, c);
    ShownRow row = LayOutRow(bytes, true);
    ASSERT_LE(row.width, static_cast<int>(bytes.size())) << std::hex << static_cast<uint32_t>(c);
    for (const ShownGlyph& glyph : row.glyphs) {
      ASSERT_TRUE(harmless(glyph.character)) << std::hex << static_cast<uint32_t>(c);
      for (char32_t mark : glyph.marks)
        ASSERT_TRUE(mark == 0 || harmless(mark)) << std::hex << static_cast<uint32_t>(c);
    }
  }
}

}  // namespace
}  // namespace qx
