// How qxfind writes the files it finds: one line of text for a person, or one row of
// tab-separated values for a spreadsheet or a script.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "qxfind/catalog_reader.h"
#include "qxfind/record_format.h"

namespace qx {

// The header row of the tab-separated values, with its line end.
inline constexpr std::string_view kTsvHeader =
    "catalog_file\ttitle\tdisk_number\tlabel\tdisk_comment\tshort_path\treal_path\tsize\tdate\t"
    "time\tcomment\tunread\n";

// Whether a hit line is for a terminal, where a control character in a name could move the
// cursor or change the screen, or for a pipe or file, which gets the catalog's bytes.
enum class HitLineFor { kTerminal, kFile };

// Appends text with each control character shown as one "?": the C0 controls, DEL, the C1
// controls U+0080 to U+009F in UTF-8, and a byte 0x80 to 0x9F that is not part of a UTF-8
// character (which a terminal of 8-bit characters would take as a C1 control).
void AppendShown(std::string& out, std::string_view text);

// Appends the line of a found file: title, disk number and label, then the real path (or the
// short path), size, date and time, the comment, and why it could not be read when it could
// not ("  could not be read: Access denied"), with a line feed:
// "Box A, disk 2, label PHOTOS: /Beach at Sunset.jpeg  2048  2026-05-01 10:00  Comment: Sea".
// For a terminal the catalog's texts are appended as AppendShown shows them.
void AppendHitLine(std::string& out, const CatalogEntry& entry, HitLineFor target);

// Appends text as one field of tab-separated values: a tab, line feed, carriage return and
// backslash are written as \t, \n, \r and \\, and every other control character that
// AppendShown shows as "?" as \x and two hex digits for each of its bytes ("\x1b", "\xc2\x9b"),
// so that no field breaks its row or reaches a terminal as a control.
void AppendTsvField(std::string& out, std::string_view text);

// Appends fields as one row of tab-separated values, each as AppendTsvField writes it, with a
// line feed.
void AppendTsvFields(std::string& out, std::span<const std::string_view> fields);

// Appends the row of one file, in the columns of kTsvHeader, with a line feed.
void AppendTsvRow(std::string& out, std::string_view catalogFile, const CatalogEntry& entry);

// The number of fields in an entry's record.
inline constexpr size_t kEntryRecordFields = 14;

// The record of one file for --json and --csv: catalog (the file as given), title, disk (a
// number), label (none without one), disk_comment, folder ("\DOS\BIN"), short_name
// ("FORMAT.COM"), real_path, size (a number of bytes, none where the listing shows a marker),
// marker (such as "<LNK>", else none), date ("YYYY-MM-DD"), time ("HH:MM"), comment and unread
// (why it could not be read); a text that the catalog does not hold is none. The fields view
// the entry, the catalog's name and shortName, room that is filled with the short name.
std::array<RecordField, kEntryRecordFields> EntryRecord(std::string_view catalogFile,
                                                        const CatalogEntry& entry,
                                                        std::string& shortName);

}  // namespace qx
