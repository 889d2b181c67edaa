// The lines of a DIR listing that other programs read back: the entry line, with its 8.3 name,
// size or marker, date and time and real path in fixed columns, and the heading line that
// names the volume. Their writers and their readers both use the columns defined here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// What an entry is, as far as the listing tells it apart.
enum class ListedKind {
  kFile,
  kDirectory,
  kLink,
  kMountPoint,
  kDevice,
  kPipe,
  kSocket,
  kUnknown,
  kUnreadable,  // its status may not be read: no permission
};

// A date and time as a disk stores them (FAT keeps the local time of the machine that wrote
// them): shown as they are, with no time zone applied.
struct StoredTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// What the listing shows of an entry's status.
struct EntryStatus {
  ListedKind kind = ListedKind::kUnknown;  // set when read with status
  uint64_t size = 0;                       // bytes, for a regular file
  time_t modified = 0;                     // modification time
  bool hasStatus = false;                  // false when its status could not be read
  int error = 0;                           // the errno of a status that could not be read
  std::optional<StoredTime> stored;        // the time as stored, shown instead of `modified`
};

// Columns of the entry line, counted from 0 as a terminal shows the characters (the bytes of
// UTF-8 text are not columns): the name in columns 1-8, a blank, the extension in
// 10-12, the size right-aligned to end at column 22 or a marker in 14-18, whose letters at
// 15-17 say "DIR" only for a directory to be walked. A size of ten digits or more keeps one
// blank after the extension, starts at column 14 and pushes the rest of the line on by what it
// needs.
inline constexpr size_t kListingNameWidth = 8;
inline constexpr size_t kListingExtensionStart = 9;
inline constexpr size_t kListingExtensionWidth = 3;
inline constexpr size_t kListingSizeStart = 12;
inline constexpr size_t kListingSizeEnd = 22;
// The largest size that fits the field right-aligned with a blank before it: nine digits.
inline constexpr uint64_t kListingLargestAlignedSize = 999'999'999;
inline constexpr size_t kListingMarkStart = 13;
inline constexpr std::string_view kListingDirectoryMark = "DIR";
// The letters at 15-17 of an entry whose status may not be read.
inline constexpr std::string_view kListingUnreadableMark = "ERR";
// " YYYY-MM-DD HH:MM", or as many blanks when the time is not known.
inline constexpr size_t kListingDateWidth = 17;
// What stands between the date field and the real path.
inline constexpr std::string_view kListingRealPathGap = "  ";

// The fields of one entry line, as views into it.
struct ListingFields {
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

// `text` with every control character and DEL shown as "?", so it cannot break a line.
std::string Printable(std::string_view text);

// Appends `text` to `line` shown as Printable shows it.
void AppendPrintable(std::string& line, std::string_view text);

// Appends the first columns of an entry line to `line`: `shortName` in columns 1-12, then the
// size or marker and the date and time from `status`.
void AppendEntryColumns(std::string& line, std::string_view shortName, const EntryStatus& status);

// Appends the gap and `realPath` (already printable) that end an entry line showing a real path.
void AppendRealPath(std::string& line, std::string_view realPath);

// Whether `line` is an entry line (or a dot line) rather than a heading or the summary, which
// begin with a blank.
bool IsListedLine(std::string_view line);

// The name field of a listed line (columns 1-8), trailing blanks removed; shorter past its end.
std::string_view ListedNameField(std::string_view line);

// The extension field of a listed line (columns 10-12), trailing blanks removed.
std::string_view ListedExtensionField(std::string_view line);

// Whether a listed line has "DIR" at columns 15-17: a directory to be walked.
bool HasDirectoryMark(std::string_view line);

// Whether a listed line has "ERR" at columns 15-17: an entry whose status may not be read.
bool HasUnreadableMark(std::string_view line);

// True when the text could begin an entry line: a name from its first column and the blank
// that ends the name field.
bool LooksLikeListingLine(std::string_view text);

// The fields of an entry line, or nothing when the text is not laid out as one.
std::optional<ListingFields> ParseListingLine(std::string_view text);

// The line that stands in the listing of a directory that may not be opened or read, between
// its heading and its summary. It begins with a blank, so a reader of entry lines skips it.
inline constexpr std::string_view kAccessDeniedLine = " Access denied";

// The summary line that closes every whole listing: the number of files and the bytes free;
// without line end.
std::string SummaryLine(uint64_t files, uint64_t bytesFree);

// Appends SummaryLine(files, bytesFree) to `line`.
void AppendSummaryLine(std::string& line, uint64_t files, uint64_t bytesFree);

// Whether `line` is the summary line; a listing that does not end with it is not whole.
bool IsSummaryLine(std::string_view line);

// The heading line's words before the drive letter, as a reader finds them anywhere in a line.
inline constexpr std::string_view kVolumeLineMark = "Volume in drive";
// Where "is" or "has" stands in the volume line, counted from 0, and where the label begins.
inline constexpr size_t kVolumeVerbStart = 19;
inline constexpr size_t kVolumeLabelStart = 22;

// " Volume in drive L is LABEL" or " Volume in drive L has no label", without line end.
std::string VolumeLine(char letter, std::string_view label);

// Appends VolumeLine(letter, label) to `line`.
void AppendVolumeLine(std::string& line, char letter, std::string_view label);

// Whether `line` holds the volume line's words.
bool IsVolumeLine(std::string_view line);

// The label of a volume line, trailing blanks removed (possibly empty), or nothing when the
// line says the volume has no label.
std::optional<std::string_view> VolumeLabelOf(std::string_view line);

}  // namespace qx
