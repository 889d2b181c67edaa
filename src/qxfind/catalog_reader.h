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

// One file of a catalog, as views into the reader's copy of the lines that hold it.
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

// The most bytes a catalog line may hold before its line feed: far more than any run writes, so
// that a file that is no catalog (one without line ends, a sparse file of zeros) is named as
// such, not held whole.
inline constexpr size_t kMaxCatalogLine = size_t{1} << 20;

// The size of the blocks a catalog file is read in.
inline constexpr size_t kCatalogBlockSize = size_t{1} << 16;

// How the reading of a catalog ended.
enum class CatalogEnding {
  kWhole,         // the catalog ends with its end rule and that rule's line end
  kCutInLine,     // the last line has no line end; it is not read, lineNumber names it
  kCutBeforeEnd,  // the lines are whole but the end rule is missing; lineNumber is where it
                  // should have stood
  kNotACatalog,   // line lineNumber does not fit the catalog's layout; expected says what does
  kLineTooLong,   // line lineNumber is longer than kMaxCatalogLine
  kReadError,     // reading failed at line lineNumber; readError holds the errno
};

// What the reading of a catalog came to; the files before any error have been given.
struct CatalogReading {
  // How it ended.
  CatalogEnding ending = CatalogEnding::kWhole;
  // The line the ending names, counted from 1; 0 for a whole catalog.
  size_t lineNumber = 0;
  // For kNotACatalog, the kind of line expected, as words for a message.
  std::string expected;
  // For kReadError, the errno of the failed read.
  int readError = 0;
};

// Called once for each file of a catalog, in the catalog's order; the entry's views last only
// for the call.
using EntryVisitor = std::function<void(const CatalogEntry&)>;

// One disk of a catalog, as views into the reader's copy of its heading.
struct CatalogDisk {
  // The catalog's title as typed.
  std::string_view title;
  // The disk's number as the catalog writes it.
  std::string_view diskNumber;
  // Whether the disk had a label.
  bool labeled = false;
  // The disk's volume label.
  std::string_view label;
  // The disk's comment; empty when there is none.
  std::string_view diskComment;
};

// Called once for each disk of a catalog, after the last of its files has been given; the
// views last only for the call.
using DiskVisitor = std::function<void(const CatalogDisk&)>;

// Reads the catalog in bytes (CR LF or LF line ends) and calls visit for each file, then says
// how the bytes ended. A catalog cut short by a failed run gives the files of its whole lines;
// several catalogs joined one after another read as one. Given a clue, a piece of ASCII text
// without a line feed in small letters, it gives only the files one of whose lines holds it,
// ASCII letters in either case alike: every text of a file is a piece of those lines, or the
// short path made of such pieces, so the files passed over hold the clue in none of their
// texts. With otherBytesMayHoldClue, a line that holds a byte other than ASCII is taken as
// holding the clue, since such a line may hold it once folded. The lines of those files are
// still read in full, so the reading ends as it would without a clue.
CatalogReading ReadCatalog(std::string_view bytes, const EntryVisitor& visit,
                           std::string_view clue = {}, bool otherBytesMayHoldClue = true);

// Reads the catalog from fd, block by block, as ReadCatalog reads bytes, and calls visitDisk,
// when it is given, after each disk; a disk whose catalog was cut off is given at the end of
// the lines. Memory stays within a block and the longest line, however large the file.
CatalogReading ReadCatalogFile(int fd, const EntryVisitor& visit, std::string_view clue = {},
                               bool otherBytesMayHoldClue = true,
                               const DiskVisitor& visitDisk = nullptr);

// Appends the file's short name, with its dot when it has an extension: "README.TXT".
void AppendShortName(std::string& out, const CatalogEntry& entry);

// Appends the file's path of short names from the disk's root: "\DOS\FORMAT.COM".
void AppendShortPath(std::string& out, const CatalogEntry& entry);

}  // namespace qx
