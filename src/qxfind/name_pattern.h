// What qxfind looks for: a piece of text, or a wildcard with * and ?, upper and lower case
// alike.
#pragma once

#include <string>
#include <string_view>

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

  // True when text matches the pattern, case apart.
  bool Matches(std::string_view text) const;

 private:
  std::string folded_;
  bool wildcard_ = false;
  // The folded text under test, kept so that no match allocates.
  mutable std::string scratch_;
};

}  // namespace qx
