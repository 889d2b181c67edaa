#include "qxfind/listing_line.h"

#include <algorithm>

namespace qx {
namespace {

// Columns of the listing line, counted from 0: the name field, the blank after it, the
// extension field and the size field, whose number ends at kSizeEnd unless it is longer.
constexpr size_t kNameWidth = 8;
constexpr size_t kExtensionStart = 9;
constexpr size_t kSizeStart = 12;
constexpr size_t kSizeEnd = 22;
// " YYYY-MM-DD HH:MM", or as many blanks when the time is not known.
constexpr size_t kDateFieldWidth = 17;

std::string_view TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool AllBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The run of non-blank characters that starts at `start`, and the position after it.
std::string_view Word(std::string_view text, size_t start, size_t& end) {
  end = std::min(text.find(' ', start), text.size());
  return text.substr(start, end - start);
}

// The date field and what follows it: the real path after two blanks, when there is one.
bool ParseTail(std::string_view tail, ListingLine& line) {
  std::string_view rest;
  if (tail.empty()) return true;
  if (tail.size() >= kDateFieldWidth && AllBlank(tail.substr(0, kDateFieldWidth))) {
    rest = tail.substr(kDateFieldWidth);
  } else {
    size_t end = 0;
    if (tail[0] != ' ') return false;
    line.date = Word(tail, 1, end);
    if (line.date.empty() || end >= tail.size()) return false;
    line.time = Word(tail, end + 1, end);
    if (line.time.empty()) return false;
    rest = tail.substr(end);
  }
  if (rest.empty()) return true;
  // The real path is everything after the two blanks, blanks inside and at its end included.
  if (rest.size() < 3 || !rest.starts_with("  ") || rest[2] == ' ') return false;
  line.realPath = rest.substr(2);
  return true;
}

}  // namespace

bool LooksLikeListingLine(std::string_view text) {
  return text.size() > kSizeStart && text[0] != ' ' && text[kNameWidth] == ' ';
}

std::optional<ListingLine> ParseListingLine(std::string_view text) {
  if (!LooksLikeListingLine(text)) return std::nullopt;
  ListingLine line;
  line.name = TrimRight(text.substr(0, kNameWidth));
  line.extension = TrimRight(text.substr(kExtensionStart, kSizeStart - kExtensionStart));
  if (line.extension.find(' ') != std::string_view::npos) return std::nullopt;
  size_t start = text.find_first_not_of(' ', kSizeStart);
  if (start == std::string_view::npos || start >= kSizeEnd) return std::nullopt;
  size_t end = 0;
  line.size = Word(text, start, end);
  // A number too long for the field pushes the rest of the line on.
  size_t fieldEnd = std::max(end, kSizeEnd);
  if (fieldEnd > text.size() || !AllBlank(text.substr(end, fieldEnd - end))) return std::nullopt;
  if (!ParseTail(text.substr(fieldEnd), line)) return std::nullopt;
  return line;
}

}  // namespace qx
