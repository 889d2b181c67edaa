// Reading a catalog written by qxcat: the files it lists, each with its catalog's title and
// the number, label and comment of its disk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qxcmd/listing_line.h"

namespace qx {

// One file of a catalog, as views into the catalog's bytes.
struct CatalogEntry {
  // The catalog's title as typed.
  std::string_view title;
  // The disk's number as the catalog writes it, for example "2".
  std::string_view diskNumber;
  // Whether the disk had a label; without one the catalog says "No label found on this disk."
  bool labeled = false;
  // The disk's volume label.
  std::string_view label;
  // The disk's comment; empty when there is none.
  std::string_view diskComment;
  // The folder of short names, "\" for the root or for example "\DOS\BIN".
  std::string_view directory;
  // The file's listing line.
  ListingFields listing;
  // The file's comment; empty when there is none.
  std::string_view comment;
  // Why the entry could not be read ("Access denied"); empty for an entry that was read.
  std::string_view reason;
  // The number of the catalog line that holds the file's listing line, counted from 1.
  size_t lineNumber = 0;
};

// Where a file stops being a catalog, and what should have stood there.
struct CatalogError {
  // The line's number, counted from 1.
  size_t lineNumber = 0;
  // The kind of line expected, as words for a message.
  std::string expected;
};

// Called once for each file of a catalog, in the catalog's order.
using EntryVisitor = std::function<void(const CatalogEntry&)>;

// Reads the catalog in bytes (CR LF or LF line ends) and calls visit for each file, or says
// where the bytes are not a catalog. A catalog cut short by a failed run (no catalog end, a
// last line without its line end) gives the files it holds; several catalogs joined one
// after another read as one.
std::optional<CatalogError> ReadCatalog(std::string_view bytes, const EntryVisitor& visit);

// Appends the file's short name, with its dot when it has an extension: "README.TXT".
void AppendShortName(std::string& out, const CatalogEntry& entry);

// Appends the file's path of short names from the disk's root: "\DOS\FORMAT.COM".
void AppendShortPath(std::string& out, const CatalogEntry& entry);

}  // namespace qx
