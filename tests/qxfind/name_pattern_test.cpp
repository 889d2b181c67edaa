// Patterns: pieces and wildcards, upper and lower case alike in ASCII and in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "base/display_width.h"
#include "qxfind/name_pattern.h"

namespace qx {
namespace {

TEST(NamePatternTest, PiecesAndWildcardsCaseApart) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"report", "\\ARCHIVE\\REPORT.DOC", true},
      {"REPORT.DOC", "/Archive/report.doc", true},
      {"reports", "\\ARCHIVE\\REPORT.DOC", false},
      // A wildcard matches the whole text, * across folder separators.
      {"*.doc", "\\ARCHIVE\\REPORT.DOC", true},
      {"report*", "\\ARCHIVE\\REPORT.DOC", false},
      {"*arch*rep*", "\\ARCHIVE\\REPORT.DOC", true},
      {"*.d?c", "a.doc.txt", false},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
      {"*", "", true},
      {"?", "", false},
      // ? is one character, of one byte or of several.
      {"j?ga.flac", "Jóga.flac", true},
      {"j??ga.flac", "Jóga.flac", false},
      {"?", "歌", true},
      {"*?", "é", true},
      // Capitals of every script, accents and final sigma included.
      {"björk", "BJÖRK", true},
      {"ÆØÅ", "æøå", true},
      {"łódź", "ŁÓDŹ", true},
      {"ÿ", "Ÿ", true},
      {"ΑΘΉΝΑ", "αθήνα", true},
      {"αθήνα", "ΑΘΉΝΑ", true},
      {"ΟΔΟΣ", "οδος", true},
      {"ΟΔΟΣ", "οδοσ", true},
      {"москва", "МОСКВА", true},
      {"ёж", "ЁЖ", true},
      {"ԱՐԱՄ", "արամ", true},
      {"×", "÷", false},
      // Full case folding: ß is ss, the Kelvin sign a k.
      {"ß", "SS", true},
      {"strasse", "Straße", true},
      {"?", "ß", false},
      {"\u212A", "K", true},
      {"k", "\u212A", true},
      // One form: a name written decomposed, as macOS writes it, is the composed name.
      {"café", "cafe\u0301.txt", true},
      {"CAFE\u0301", "Café", true},
      {"caf?.txt", "CAFE\u0301.TXT", true},
      {"cafe", "cafe\u0301", false},
      {"ÅNGSTRÖM", "A\u030Angstro\u0308m", true},
      {"中文", "中文歌曲", true},
      // Bytes that are not UTF-8 stay as they are, and the valid text beside them is folded.
      {"\x89", "\xC3\x89", false},
      {"\xA9", "\xC3\x89", true},
      {"\xC3", "x\xC3", true},
      {"\xFF\xE9t\xE9", "\xFF\xE9T\xE9", true},
      {"\xC3"
       "caf\xC3\xA9",
       "\xC3"
       "CAFE\xCC\x81",
       true},
      {"?b",
       "\xE9"
       "B",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    NamePattern pattern(c.pattern);
    EXPECT_EQ(pattern.Matches(c.text), c.matches);
  }
}

// The clue is what a reading seeks in the catalog's lines before a file is looked at closely:
// it must stand in every text the pattern matches, and within one line.
TEST(NamePatternTest, ClueIsTheLongestAsciiRunOfOneLine) {
  struct Case {
    std::string pattern;
    std::string clue;
  };
  const Case cases[] = {
      {"Report", "report"},
      {"Holiday Photos", "holiday photos"},
      {"IMG_*.JPG", "img_"},
      // The short path's separators are not in the catalog's lines.
      {"bin\\edit.exe", "edit"},
      {"*.d?c", "d"},
      {"Jóga.flac", "flac"},
      {"歌", ""},
      {"*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(NamePattern(c.pattern).Clue(), c.clue);
  }
}

// A reading passes over the lines without the clue unless they hold bytes other than ASCII and
// the clue holds a character that some other character folds into. That holds only while the
// list of those characters is whole, and folding takes no character away.
TEST(NamePatternTest, OnlyTheListedAsciiCharactersComeOfOtherCharacters) {
  const std::string_view listed = kFoldedFromOtherCharacters;
  std::string text;
  std::string folded;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text.clear();
    AppendUtf8(text, c);
    folded.clear();
    AppendFolded(folded, text);
    ASSERT_FALSE(folded.empty()) << std::hex << static_cast<uint32_t>(c);
    for (char byte : folded) {
      if (static_cast<unsigned char>(byte) < 0x80) {
        ASSERT_NE(listed.find(byte), std::string_view::npos)
            << std::hex << static_cast<uint32_t>(c);
      }
    }
  }
  EXPECT_TRUE(NamePattern("Strasse").ClueFromOtherCharacters());
  EXPECT_FALSE(NamePattern("*.mp3").ClueFromOtherCharacters());
}

}  // namespace
}  // namespace qx
