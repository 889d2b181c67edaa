// Listing text as tests compare and read it: the parts of a directory listing that change
// while the tests run beside other work are blanked out, and a listing is taken apart into its
// lines and entries by the listing line's own columns, as the directory walk takes it.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "qxcmd/listing_line.h"

namespace qx::test {

// The text with the bytes free of every summary line blanked out: the free space of the disk
// the tests run on changes between one listing and the next.
inline std::string WithoutBytesFree(const std::string& text) {
  static const std::regex summary("file\\(s\\) +[0-9]+ bytes free");
  return std::regex_replace(text, summary, "file(s) ? bytes free");
}

// One entry as the listing reader takes it from a line.
struct ReadEntry {
  std::string name;  // name field, then "." and the extension field when that is not empty
  bool isDirectory;  // the directory mark in the marker field
  std::string line;  // the whole line, without its line end
};

// A listing taken apart: its lines without line ends, and its entries.
struct ReadListing {
  std::vector<std::string> lines;
  std::vector<ReadEntry> entries;
  bool allLinesEndCrLf = true;
};

// The listing in text taken apart: headings, the summary and the dot lines are no entries.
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
    if (!IsListedLine(line) || line[0] == '.') continue;
    std::string name(ListedNameField(line));
    std::string_view extension = ListedExtensionField(line);
    if (!extension.empty()) name.append(".").append(extension);
    listing.entries.push_back({name, HasDirectoryMark(line), line});
  }
  return listing;
}

// The real path that an entry line shows after its date field, or empty.
inline std::string RealPathOf(const std::string& line) {
  std::optional<ListingFields> fields = ParseListingLine(line);
  return fields ? std::string(fields->realPath) : "";
}

}  // namespace qx::test
