// The DIR listing: heading lines, one line per entry in 8.3 columns, and a summary, every line
// ended by CR LF. Headings and summary begin with a blank; entry lines never do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qxcmd/directory_reader.h"
#include "qxcmd/drive_map.h"
#include "qxcmd/output_sink.h"

namespace qx {

// The line end of every listing line and message.
inline constexpr std::string_view kLineEnd = "\r\n";

// `text` with every control character and DEL shown as "?", so it cannot break a line.
std::string Printable(std::string_view text);

// Appends `text` to `line` shown as Printable shows it.
void AppendPrintable(std::string& line, std::string_view text);

// " Volume in drive L is LABEL" or " Volume in drive L has no label", without line end.
std::string VolumeLine(char letter, std::string_view label);

// " Directory of  L:\PATH" for the path's shown names, without line end.
std::string DirectoryLine(char letter, const std::vector<std::string>& shownNames);

// Appends the first columns of an entry line to `line`: `shortName` in columns 1-12, then the
// size or marker and the date and time from `status`.
void AppendEntryColumns(std::string& line, std::string_view shortName, const EntryStatus& status);

// The entry line of `entry` (its short name in columns 1-12, size or marker, date and time),
// followed by two blanks and `realPath` when that is not empty; without line end.
std::string EntryLine(const ListedEntry& entry, std::string_view realPath = {});

// The summary line: the number of files and the bytes free; without line end.
std::string SummaryLine(uint64_t files, uint64_t bytesFree);

// Opens the root directory of a ready drive; a root that cannot be read is opened as a path
// only, so that its listing says "Access denied". Not valid when the root is not there.
UniqueFd OpenDriveRoot(const DriveRoot& drive);

// How a listing ended: whole, whole but for a directory that could not be read, or without
// the directory, which does not exist.
enum class ListingOutcome { kListed, kAccessDenied, kNotFound };

// Lists the directory `path` of a ready drive, whose root `root` is, into `out`, messages into
// `err`: kListed, or kNotFound after "File not found", or kAccessDenied after "Access denied".
ListingOutcome ListDirectory(const DriveRoot& drive, int root, std::string_view path,
                             OutputSink& out, OutputSink& err);

}  // namespace qx
