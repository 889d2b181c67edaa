// The listing line that an entry line of a catalog carries from column 40 on: the short name,
// the size, the date and time, and the real path when it differs from the short one.
#pragma once

#include <optional>
#include <string_view>

namespace qx {

// The fields of one listing line, as views into it.
struct ListingLine {
  // The short name's base, up to 8 characters, trailing blanks removed.
  std::string_view name;
  // The short name's extension, up to 3 characters; empty when there is none.
  std::string_view extension;
  // The size in bytes as its digits, or a marker such as "<LNK>".
  std::string_view size;
  // "YYYY-MM-DD", or empty when the listing did not know the time.
  std::string_view date;
  // "HH:MM", or empty with the date.
  std::string_view time;
  // The real path from the drive's root ("/Projects/Meeting Notes.markdown"), or empty.
  std::string_view realPath;
};

// The fields of a listing line, or nothing when the text is not laid out as one.
std::optional<ListingLine> ParseListingLine(std::string_view text);

// True when the text could begin a listing line: a name from its first column and the blank
// that ends the name field.
bool LooksLikeListingLine(std::string_view text);

}  // namespace qx
