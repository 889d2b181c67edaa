// Test support: a reader that takes a listing apart by the listing line rules the catalog
// applies (headings and summary begin with a blank, dot lines are skipped, name at 1-8,
// extension at 10-12, "DIR" at 15-17 marks a directory).
#pragma once

#include <string>
#include <vector>

namespace qx::test {

// One entry as the listing reader takes it from a line.
struct ReadEntry {
  std::string name;  // name field, then "." and the extension field when that is not empty
  bool isDirectory;  // "DIR" at positions 15 to 17
  std::string line;  // the whole line, without its line end
};

// A listing taken apart: its lines without line ends, and its entries.
struct ReadListing {
  std::vector<std::string> lines;
  std::vector<ReadEntry> entries;
  bool allLinesEndCrLf = true;
};

inline std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// Field at positions `from` to `to` (counted from 1) of `line`, shorter past its end.
inline std::string Field(const std::string& line, size_t from, size_t to) {
  if (line.size() < from) return "";
  return line.substr(from - 1, to - from + 1);
}

inline ReadListing ReadBack(const std::string& text) {
  ReadListing listing;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.empty() || line.back() != '\r') listing.allLinesEndCrLf = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    listing.lines.push_back(line);
    start = end + 1;
    if (line.empty() || line[0] == ' ' || line[0] == '.') continue;
    std::string name = TrimTrailingBlanks(Field(line, 1, 8));
    std::string extension = TrimTrailingBlanks(Field(line, 10, 12));
    if (!extension.empty()) name += "." + extension;
    listing.entries.push_back({name, Field(line, 15, 17) == "DIR", line});
  }
  return listing;
}

// The text after "  " at position 40 of an entry line: the entry's real path, or empty.
inline std::string RealPathOf(const std::string& line) {
  return line.size() > 41 && line.compare(39, 2, "  ") == 0 ? line.substr(41) : "";
}

}  // namespace qx::test
