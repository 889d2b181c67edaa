// The catalog's layout: its file names, the fixed texts of its heading, disk and comment lines,
// the rule and the entry line's columns, with the recognisers that read those lines back. The
// writer of the catalog and every reader of it use these definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qx {

// The catalog's file name, in the current directory.
inline constexpr std::string_view kCatalogFileName = "Catalog.txt";

// The previous catalog, kept when a run replaces it.
inline constexpr std::string_view kCatalogBackupName = "Catalog.bak";

// The column where an entry's listing line starts, counted from 1. This and every other column
// of the catalog counts characters as a terminal shows them, not the bytes of their UTF-8.
inline constexpr int16_t kEntryColumn = 40;

// Where an entry's listing line starts, counted from 0: after the path part and its blanks.
inline constexpr size_t kEntryListingStart = kEntryColumn - 1;

// The rule: this many hyphens.
inline constexpr size_t kRuleLength = 79;
inline constexpr char kRuleCharacter = '-';

// The centred heading that names the catalog: the prefix, then the title.
inline constexpr std::string_view kTitlePrefix = "CATALOG ENTITLED: ";

// The centred disk heading: the prefix, the disk's number as a number's text (a blank or a
// minus sign, then its digits), the separator and the title.
inline constexpr std::string_view kDiskNumberPrefix = "Disk Number";
inline constexpr std::string_view kDiskNumberSeparator = " of ";

// The centred label line of a disk with a label: the prefix, then the label.
inline constexpr std::string_view kLabelPrefix = "Disk is labeled: ";

// The centred label line of a disk without a label.
inline constexpr std::string_view kNoLabelText = "No label found on this disk.";

// The centred disk comment line: the prefix, then the comment.
inline constexpr std::string_view kDiskCommentPrefix = "Disk Comment: ";

// A file's comment line: the prefix and the comment, ending at kCommentEndColumn.
inline constexpr std::string_view kCommentPrefix = "Comment: ";
inline constexpr int kCommentEndColumn = 78;

// The reason line after the entry line of an entry or folder that could not be read: the
// prefix and the reason, ending at kCommentEndColumn as a comment line does.
inline constexpr std::string_view kReasonPrefix = "Could not be read: ";

// The reason of an entry or folder that may not be read for lack of permission.
inline constexpr std::string_view kAccessDeniedReason = "Access denied";

// The text of a centred line: what stands after its leading blanks. The texts begin with
// fixed words, so blanks typed at the start of a title or comment stay after those words.
std::string_view CentredText(std::string_view line);

// Whether the line is the rule. No other line of a catalog can be: every other kind starts
// with blanks, a backslash or a word.
bool IsRuleLine(std::string_view line);

// Whether a file that begins with `head` begins as a catalog does: an empty line, then the
// title heading after the blanks that centre it.
bool BeginsAsCatalog(std::string_view head);

// The rule lines a catalog holds once its first disk is whole: the heading's two, then the
// break before the second disk or the end.
inline constexpr int kRulesOfAWholeDisk = 3;

// The title of a catalog heading line, or nothing when the line is not one.
std::optional<std::string_view> TitleOf(std::string_view line);

// The disk's number of a disk heading line ("2", or "-3" as such a number is written), or
// nothing when the line is not one.
std::optional<std::string_view> DiskNumberOf(std::string_view line);

// What a label line says: whether the disk has a label, and which.
struct DiskLabel {
  bool labeled = false;
  std::string_view label;
};

// The label of a label line, or nothing when the line is not one.
std::optional<DiskLabel> DiskLabelOf(std::string_view line);

// The comment of a disk comment line, or nothing when the line is not one.
std::optional<std::string_view> DiskCommentOf(std::string_view line);

// The comment of a file's comment line, or nothing when the line is not one.
std::optional<std::string_view> FileCommentOf(std::string_view line);

// The reason of a reason line, or nothing when the line is not one.
std::optional<std::string_view> ReasonOf(std::string_view line);

// Whether the line begins an entry: its path part starts with a backslash.
inline bool StartsEntryLine(std::string_view line) {
  return line.starts_with('\\');
}

// An entry line taken apart: the path part, trailing blanks removed, and the listing line from
// the entry column; the listing is empty when the path part reaches that column and so stands
// alone on its line, the listing following on the next.
struct EntryLineParts {
  std::string_view pathPart;
  std::string_view listing;
};

// The parts of a line that StartsEntryLine, or nothing when it is laid out as neither kind.
std::optional<EntryLineParts> SplitEntryLine(std::string_view line);

// Whether the listing is laid out as runs write nearly all of them: ASCII through its
// extension, a name, the size field holding one word and ending with a blank, a date and a
// time of one word each in their columns, then nothing or the gap and a real path. Every such
// listing is one ParseListingLine reads; a listing this does not accept may still be one.
bool IsPlainListing(std::string_view listing);

// Whether the line is an entry line whose path part is ASCII and whose IsPlainListing listing
// starts at the entry column: SplitEntryLine and ParseListingLine accept every such line, and
// the path part is the part before that column, trailing blanks removed.
bool IsPlainEntryLine(std::string_view line);

// The listing line of the line that follows a path part standing alone: blanks up to the entry
// column, then the listing; nothing when the line is not laid out so.
std::optional<std::string_view> ContinuedListingOf(std::string_view line);

}  // namespace qx
