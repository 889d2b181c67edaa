// Patterns: pieces and wildcards, upper and lower case alike in ASCII and in UTF-8.
#include <gtest/gtest.h>

#include <string>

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
      // Capitals of Latin-1, Latin Extended-A, Greek and Cyrillic; other bytes as they are.
      {"björk", "BJÖRK", true},
      {"ÆØÅ", "æøå", true},
      {"łódź", "ŁÓDŹ", true},
      {"ÿ", "Ÿ", true},
      {"ΑΘΗΝΑ", "αθηνα", true},
      {"москва", "МОСКВА", true},
      {"ёж", "ЁЖ", true},
      {"×", "÷", false},
      {"ß", "SS", false},
      {"中文", "中文歌曲", true},
      // A byte folds by the bytes beside it: a lone continuation byte is no half of a capital,
      // and a lead byte at the end of the text stays as it is.
      {"\x89", "\xC3\x89", false},
      {"\xA9", "\xC3\x89", true},
      {"\xC3", "x\xC3", true},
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

}  // namespace
}  // namespace qx
