// The DIR listing: heading lines, one line per entry in 8.3 columns, and a summary, every line
// ended by CR LF. Headings and summary begin with a blank; entry lines never do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxcmd/directory_reader.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/listing_line.h"
#include "qxcmd/output_sink.h"

namespace qx {

// The line end of every listing line and message.
inline constexpr std::string_view kLineEnd = "\r\n";

// " Directory of  L:\PATH" for the path's shown names, without line end.
std::string DirectoryLine(char letter, const std::vector<std::string>& shownNames);

// Appends DirectoryLine(letter, shownNames) to `line`.
void AppendDirectoryLine(std::string& line, char letter,
                         const std::vector<std::string>& shownNames);

// " Volume Serial Number is 1A2B-3C4D", without line end.
std::string SerialLine(std::string_view serial);

// The entry line of `entry` (its short name in columns 1-12, size or marker, date and time),
// followed by two blanks and `realPath` when that is not empty; without line end.
std::string EntryLine(const ListedEntry& entry, std::string_view realPath = {});

// The entry lines and the summary line of a directory's listing, made a few at a time, so
// that a listing read as it is made never holds all its lines at once. Copies start where
// the original stood.
class EntryLines {
 public:
  explicit EntryLines(std::shared_ptr<const DiskDirectory> directory)
      : directory_(std::move(directory)) {}

  // Appends lines to `out` until it has grown by at least `atLeast` bytes or the summary line
  // has been added; false when the summary had been added before. An entry whose status read
  // breaks off (see ReadingBrokeOff) ends the lines there, without the summary.
  bool Produce(std::string& out, size_t atLeast);

  // Whether the summary line has been made.
  bool Done() const { return done_; }

  // Writes every line still to come.
  void WriteAll(ByteSink& out);

 private:
  std::shared_ptr<const DiskDirectory> directory_;
  size_t next_ = 0;     // the position of the next entry
  uint64_t files_ = 0;  // entries so far that are not directories
  bool done_ = false;   // the summary line has been made
};

// Where a listing goes: its bytes, and its entry lines, which the sink may keep to make later.
class ListingSink : public ByteSink {
 public:
  // Takes the entry lines and summary of the listing; by default they are written at once.
  virtual void TakeEntryLines(EntryLines lines) { lines.WriteAll(*this); }

  // Closes the file of a listing that is whole; the errno of a failing close, else 0.
  virtual int Close() { return 0; }

  // Takes back what this listing wrote, since it is not whole: a listing file made for it is
  // removed, one it appended to loses what was appended.
  virtual void Discard() {}
};

// A DIR path looked up: how the look-up ended, the names the heading shows, and the directory
// with its parent when found.
struct ListingSubject {
  PathStatus status = PathStatus::kNotFound;
  std::vector<std::string> shownNames;
  // The shown names already joined by "\" and printable, kept by the look-up; when given,
  // `shownNames` is empty.
  std::optional<std::string_view> shownPath;
  std::shared_ptr<DiskDirectory> directory;     // when found
  std::shared_ptr<const DiskDirectory> parent;  // when found below the root
};

// How a listing ended: whole, whole but for a directory that could not be read, or without
// the directory, which does not exist.
enum class ListingOutcome { kListed, kAccessDenied, kNotFound };

// Whether a directory's read that failed with `readError` broke off (the medium gone, an I/O
// error) rather than being refused: such a drive is not ready.
bool ReadingBrokeOff(int readError);

// Writes the listing of `subject` on the drive `letter` with the volume label `label` and the
// serial number `serial` (none when empty) into `out`, the messages into `err`: the heading,
// then "File not found" (kNotFound), or "Access denied" and the summary with the bytes free of
// the drive's root directory `root` (kAccessDenied), or
// "Not ready reading drive L" when reading the directory broke off (kNotFound: not whole), or
// the dot lines below the root and the entry lines (kListed).
ListingOutcome WriteListing(char letter, std::string_view label, std::string_view serial,
                            ListingSubject& subject, const DiskDirectory& root, ListingSink& out,
                            ByteSink& err);

// Writes `text` and a line end into `err`, after everything written to `out` so far, so that
// both keep their order when they share one pipe.
void WriteMessage(ByteSink& out, ByteSink& err, std::string_view text);

}  // namespace qx
