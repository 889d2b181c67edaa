// How qxfind writes the files it finds: one line of text for a person, or one row of
// tab-separated values for a spreadsheet or a script.
#pragma once

#include <string>
#include <string_view>

#include "qxfind/catalog_reader.h"

namespace qx {

// The header row of the tab-separated values, with its line end.
inline constexpr std::string_view kTsvHeader =
    "catalog_file\ttitle\tdisk_number\tlabel\tdisk_comment\tshort_path\treal_path\tsize\tdate\t"
    "time\tcomment\n";

// Whether a hit line is for a terminal, where a control character in a name could move the
// cursor or change the screen, or for a pipe or file, which gets the catalog's bytes.
enum class HitLineFor { kTerminal, kFile };

// Appends text with each control character shown as one "?": the C0 controls, DEL, the C1
// controls U+0080 to U+009F in UTF-8, and a byte 0x80 to 0x9F that is not part of a UTF-8
// character (which a terminal of 8-bit characters would take as a C1 control).
void AppendShown(std::string& out, std::string_view text);

// Appends the line of a found file: title, disk number and label, then the real path (or the
// short path), size, date and time, and the comment, with a line feed:
// "Box A, disk 2, label PHOTOS: /Beach at Sunset.jpeg  2048  2026-05-01 10:00  Comment: Sea".
// For a terminal the catalog's texts are appended as AppendShown shows them.
void AppendHitLine(std::string& out, const CatalogEntry& entry, HitLineFor target);

// Appends text as one field of tab-separated values: a tab, line feed, carriage return and
// backslash are written as \t, \n, \r and \\, and every other control character that
// AppendShown shows as "?" as \x and two hex digits for each of its bytes ("\x1b", "\xc2\x9b"),
// so that no field breaks its row or reaches a terminal as a control.
void AppendTsvField(std::string& out, std::string_view text);

// Appends the row of one file, in the columns of kTsvHeader, with a line feed.
void AppendTsvRow(std::string& out, std::string_view catalogFile, const CatalogEntry& entry);

}  // namespace qx
