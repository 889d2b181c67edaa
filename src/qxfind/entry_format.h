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
    "time\tcomment\tunread\n";

// Appends the line of a found file: title, disk number and label, then the real path (or the
// short path), size, date and time, the comment, and why it could not be read when it could
// not ("  could not be read: Access denied"), with a line feed:
// "Box A, disk 2, label PHOTOS: /Beach at Sunset.jpeg  2048  2026-05-01 10:00  Comment: Sea".
void AppendHitLine(std::string& out, const CatalogEntry& entry);

// Appends text as one field of tab-separated values: a tab, line feed, carriage return and
// backslash are written as \t, \n, \r and \\, so that no field breaks its row.
void AppendTsvField(std::string& out, std::string_view text);

// Appends the row of one file, in the columns of kTsvHeader, with a line feed.
void AppendTsvRow(std::string& out, std::string_view catalogFile, const CatalogEntry& entry);

}  // namespace qx
