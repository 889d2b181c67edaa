// The kinds of line the catalog is made of, each one print statement on the catalog channel.
#pragma once

#include <string_view>

#include "platform/file_channels.h"

namespace qx {

// The catalog's file name, in the current directory.
inline constexpr std::string_view kCatalogFileName = "Catalog.txt";

// The previous catalog, kept when a run replaces it.
inline constexpr std::string_view kCatalogBackupName = "Catalog.bak";

// The start of a catalog's first line after its empty first line: what the heading is known by.
inline constexpr std::string_view kHeadingStart = "CATALOG ENTITLED: ";

// Whether a file that begins with head begins as a catalog does: an empty line, then
// "CATALOG ENTITLED: " after the blanks that centre it.
bool BeginsAsCatalog(std::string_view head);

// Whether line, without its line end, is the rule. No other line of a catalog can be: every
// other kind starts with blanks, a backslash or a word.
bool IsRuleLine(std::string_view line);

// The rule lines a catalog holds once its first disk is whole: the heading's two, then the
// break before the second disk or the end.
inline constexpr int kRulesOfAWholeDisk = 3;

// The column where an entry's listing line starts.
inline constexpr int16_t kEntryColumn = 40;

// Writes a line with nothing before its line end.
void WriteEmptyLine(FileChannels& files, const CallSite& site = CallSite::current());

// Writes the rule: 79 hyphens.
void WriteRuleLine(FileChannels& files, const CallSite& site = CallSite::current());

// Writes text at its centring column.
void WriteCentredLine(FileChannels& files, std::string_view text,
                      const CallSite& site = CallSite::current());

// Writes a file's entry: the path part, then its listing line from column 40 (on a line of
// its own when the path part reaches column 40).
void WriteEntryLine(FileChannels& files, std::string_view pathPart, std::string_view listingLine,
                    const CallSite& site = CallSite::current());

// Writes "Comment: " and the comment so that it ends at column 78.
void WriteCommentLine(FileChannels& files, std::string_view comment,
                      const CallSite& site = CallSite::current());

}  // namespace qx
