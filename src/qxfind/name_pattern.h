// What qxfind looks for: a piece of text, or a wildcard with * and ?, upper and lower case
// alike.
#pragma once

#include <string>
#include <string_view>

#include "qxfind/catalog_reader.h"

namespace qx {

// Appends text with its capital letters made small: A to Z, and the two-byte UTF-8 capitals
// of Latin-1, Latin Extended-A, Greek and Cyrillic. Every other byte stays as it is.
void AppendFolded(std::string& out, std::string_view text);

// A pattern as the user gives it. Without * or ? it matches any text that contains it; with
// them it must match a text as a whole, * standing for any run of characters (folder
// separators included) and ? for one character (one UTF-8 character, not one byte).
class NamePattern {
 public:
  // The pattern, taken as given.
  explicit NamePattern(std::string_view pattern);
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // True when the pattern holds * or ?.
  bool IsWildcard() const { return wildcard_; }

  // True when text matches the pattern, case apart; the text is folded as it is compared, so
  // no match allocates.
  bool Matches(std::string_view text) const;

  // A run of the pattern's ASCII characters, in small letters, that every text it matches
  // holds with its letters in either case, and that lies within one line of the catalog:
  // the longest run without *, ?, a backslash, a dot or a line feed (the short path's
  // separators are not in the catalog's lines). Empty when the pattern has no such run.
  std::string_view Clue() const { return clue_; }

 private:
  std::string folded_;
  std::string clue_;
  bool wildcard_ = false;
};

// True when the pattern matches the file's name, real path, short path or comment. A
// wildcard must match one of them whole, so the names alone are tried as well. shortPath is room
// for the short path, kept by the caller so that a search does not allocate for every entry.
bool PatternFindsEntry(const NamePattern& pattern, const CatalogEntry& entry,
                       std::string& shortPath);

}  // namespace qx
