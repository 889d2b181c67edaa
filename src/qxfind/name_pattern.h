// What qxfind looks for: a piece of text, or a wildcard with * and ?, upper and lower case
// alike and in whichever Unicode form a name was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qxfind/catalog_reader.h"

namespace qx {

// Appends text in the one form that names are compared in: each run of valid UTF-8 composed
// (NFC) and case folded, so that "Café" written with a combining accent, "CAFÉ" and "café"
// give the same bytes; a byte that is not part of valid UTF-8 stays as it is. An ASCII text
// gives its letters in small.
void AppendFolded(std::string& out, std::string_view text);

// The ASCII characters that some other character folds into, wholly or in part: "ß" to "ss",
// the Kelvin sign to "k", the ligature "ﬂ" to "fl", the Greek question mark to ";". Folding
// takes no character away and makes an ASCII character only of itself, its capital or one of
// these.
inline constexpr std::string_view kFoldedFromOtherCharacters = ";`afiklnst";

// Whether every byte of text is ASCII.
bool IsAscii(std::string_view text);

// A pattern as the user gives it. Without * or ? it matches any text that contains it; with
// them it must match a text as a whole, * standing for any run of characters (folder
// separators included) and ? for one character (one character of the folded text, not one
// byte). Texts are compared in the form AppendFolded gives.
class NamePattern {
 public:
  // The pattern, taken as given.
  explicit NamePattern(std::string_view pattern);
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // True when the pattern holds * or ?.
  bool IsWildcard() const { return wildcard_; }

  // True when text matches the pattern, case and form apart. An ASCII text is folded as it is
  // compared; any other is folded into the pattern's own room first, so no match allocates
  // once that room has grown.
  bool Matches(std::string_view text) const;

  // A run of the folded pattern's ASCII characters that every ASCII text it matches holds with
  // its letters in either case, and that lies within one line of the catalog: the longest run
  // without *, ?, a backslash, a dot or a line feed (the short path's separators are not in
  // the catalog's lines). A text with other bytes may match without it (the Kelvin sign folds
  // to k, ß to ss), so a reading lets every line with such bytes through. Empty when the
  // pattern has no such run.
  std::string_view Clue() const { return clue_; }

  // Whether a text with bytes other than ASCII may fold to hold the clue: whether the clue
  // holds one of kFoldedFromOtherCharacters. When it holds none, the lines without it may be
  // passed over whatever other bytes they hold.
  bool ClueFromOtherCharacters() const { return clueFromOther_; }

 private:
  std::string folded_;
  std::string clue_;
  bool wildcard_ = false;
  bool clueFromOther_ = false;
  mutable std::string foldedText_;           // room for a text that is not ASCII, folded
  mutable std::vector<int32_t> codePoints_;  // room for the code points while folding
};

// True when the pattern matches the file's name, real path, short path or comment. A
// wildcard must match one of them whole, so the names alone are tried as well. shortPath is room
// for the short path, kept by the caller so that a search does not allocate for every entry.
bool PatternFindsEntry(const NamePattern& pattern, const CatalogEntry& entry,
                       std::string& shortPath);

}  // namespace qx
