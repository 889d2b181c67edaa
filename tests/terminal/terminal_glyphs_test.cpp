#include "terminal/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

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

struct GlyphCase {
  const char* name;
  std::string bytes;
  bool utf8;
  std::u32string shown;
};

TEST_F(TerminalGlyphsTest, RowsShowAsTheirGlyphs) {
  const char32_t covered = kCoveredColumn;
  const GlyphCase cases[] = {
      {"ascii", "Ab ~", true, U"Ab ~"},
      {"two-byte sequence", "\xC3\xA9x", true, U"\u00E9 x"},
      {"three-byte sequence", "\xE2\x82\xAC", true, U"\u20AC  "},
      {"wide character", "\xE4\xB8\xAD!", true, std::u32string(U"\u4E2D") + covered + U" !"},
      {"wide four-byte", "\xF0\x9F\x98\x80", true, std::u32string(U"\U0001F600") + covered + U"  "},
      {"lone lead byte",
       "\xC3"
       "A",
       true,
       U"\u251C"
       "A"},
      {"overlong form", "\xC0\xAF", true, U"\u2514\u00BB"},
      {"surrogate", "\xED\xA0\x80", true, U"\u03C6\u00E1\u00C7"},
      {"C1 control", "\xC2\x85", true, U"\u252C\u00E0"},
      {"combining mark alone", "\xCC\x81", true, U"\u2560\u00FC"},
      {"cut by the row end", "a\xE2\x82", true, U"a\u0393\u00E9"},
      {"control bytes", std::string("\x00\x01\x07\x1B\x7F", 5), true, U" \u263A\u2022\u2190\u2302"},
      {"high cp437 bytes", "\xB0\xDB\xE1\xFF", true, U"\u2591\u2588\u00DF\u00A0"},
      {"no utf8 locale", std::string("a\x01\xC3\xA9\x00", 5), false, U"a??? "},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(RowGlyphs(c.bytes, c.utf8), c.shown) << c.name;
  }
}

TEST_F(TerminalGlyphsTest, NoByteReachesTheTerminalAsAControlCharacter) {
  for (bool utf8 : {true, false}) {
    for (int code = 0; code < 256; ++code) {
      std::u32string shown = RowGlyphs(std::string(1, static_cast<char>(code)), utf8);
      ASSERT_EQ(shown.size(), 1u) << code;
      EXPECT_GE(shown[0], 32u) << code;
      EXPECT_FALSE(shown[0] >= 0x7F && shown[0] <= 0x9F) << code;
    }
  }
  // Every lead byte with every continuation byte: one glyph per cell, never a control.
  for (int lead = 0x80; lead < 256; ++lead) {
    for (int next = 0x80; next < 0xC0; ++next) {
      std::string bytes = {static_cast<char>(lead), static_cast<char>(next)};
      std::u32string shown = RowGlyphs(bytes, true);
      ASSERT_EQ(shown.size(), 2u);
      for (char32_t glyph : shown)
        EXPECT_FALSE(glyph < 32 || (glyph >= 0x7F && glyph <= 0x9F));
    }
  }
}

}  // namespace
}  // namespace qx
