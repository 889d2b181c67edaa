#include "qxcmd/listing_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/display_width.h"
#include "base/text.h"

namespace qx {
namespace {

// Puts `value` in decimal at `at`, padded on the left with `pad` to `width` characters (at most
// 20); a longer number takes the room it needs. Gives the end of what was put. Every listing line
// has a few of these, so they are made here rather than through the stream formatting of the C
// library, into the line's characters before the line takes them at once.
char* PutNumber(char* at, uint64_t value, size_t width, char pad) {
  char digits[20];
  size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const size_t length = sizeof digits - start;
  if (length < width) {
    std::memset(at, pad, width - length);
    at += width - length;
  }
  std::memcpy(at, digits + start, length);
  return at + length;
}

// Puts `text` at `at`; gives the end of it.
char* PutText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The text padded with blanks to `width` columns as a terminal shows them.
void AppendPadded(std::string& line, std::string_view text, size_t width) {
  line.append(text);
  size_t shown = DisplayWidth(text);
  if (shown < width) line.append(width - shown, ' ');
}

// Where the first character that starts at display column `column` or after it begins: a
// wide character that straddles the column belongs to the field before, so that no field
// reads wider than its columns.
size_t StartOfColumn(std::string_view line, size_t column) {
  size_t at = ColumnOffset(line, column);
  if (at < line.size() && DisplayWidth(line.substr(0, at)) < column)
    at += std::max<size_t>(DecodeUtf8(line.substr(at)).length, 1);
  return at;
}

// The bytes of `line` from display column `first` up to column `end`.
std::string_view ColumnsOf(std::string_view line, size_t first, size_t end) {
  size_t from = StartOfColumn(line, first);
  return line.substr(from, std::max(ColumnOffset(line, end), from) - from);
}

const char* MarkerOf(ListedKind kind) {
  switch (kind) {
    case ListedKind::kFile:
      return nullptr;
    case ListedKind::kDirectory:
      return "<DIR>";
    case ListedKind::kLink:
      return "<LNK>";
    case ListedKind::kMountPoint:
      return "<MNT>";
    case ListedKind::kDevice:
      return "<DEV>";
    case ListedKind::kPipe:
      return "<FIF>";
    case ListedKind::kSocket:
      return "<SOC>";
    case ListedKind::kUnreadable:
      return "<ERR>";
    case ListedKind::kUnknown:
      break;
  }
  return "<UNK>";
}

// The size right-aligned to end at its column, or a marker one column in, so that only "<DIR>"
// puts the directory mark where readers look for it. A size too long for the field still has a
// blank before it, so that it never runs into the extension, and pushes the date on; the lines
// of every smaller size keep their columns. At most 21 characters; gives the end of them.
char* PutSizeField(char* at, const EntryStatus& status) {
  const char* marker = MarkerOf(status.kind);
  if (marker == nullptr) {
    if (status.size > kListingLargestAlignedSize) *at++ = ' ';
    return PutNumber(at, status.size, kListingSizeEnd - kListingSizeStart, ' ');
  }
  static_assert(kListingMarkStart == kListingSizeStart + 1, "the marker follows one blank");
  std::memcpy(at, " <...>    ", kListingSizeEnd - kListingSizeStart);
  std::memcpy(at + 1, marker, 5);
  return at + (kListingSizeEnd - kListingSizeStart);
}

// The text of the last local minute shown, and the times that fall in it: the entries of one
// directory are often stamped within one minute, so that the zone's conversion is asked once
// for them all.
struct ShownMinute {
  time_t first = 1;
  time_t last = 0;
  char text[kListingDateWidth];
};

// The longest date field: one of a year beyond four digits.
constexpr size_t kLongestDateField = 64;

// Puts " YYYY-MM-DD HH:MM" for `modified` in local time at `at`; nullptr when that has no local
// time, else the end of what was put.
char* PutLocalTime(char* at, time_t modified) {
  thread_local ShownMinute minute;
  if (modified >= minute.first && modified <= minute.last) {
    std::memcpy(at, minute.text, kListingDateWidth);
    return at + kListingDateWidth;
  }
  struct tm local {};
  if (::localtime_r(&modified, &local) == nullptr) return nullptr;
  const long long year = local.tm_year + 1900LL;
  if (year < 0 || year > 9999) {
    int length = std::snprintf(at, kLongestDateField, " %04lld-%02d-%02d %02d:%02d", year,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return at + std::min<size_t>(static_cast<size_t>(length), kLongestDateField - 1);
  }
  char* const start = at;
  *at++ = ' ';
  at = PutNumber(at, static_cast<uint64_t>(year), 4, '0');
  *at++ = '-';
  at = PutNumber(at, static_cast<uint64_t>(local.tm_mon + 1), 2, '0');
  *at++ = '-';
  at = PutNumber(at, static_cast<uint64_t>(local.tm_mday), 2, '0');
  *at++ = ' ';
  at = PutNumber(at, static_cast<uint64_t>(local.tm_hour), 2, '0');
  *at++ = ':';
  at = PutNumber(at, static_cast<uint64_t>(local.tm_min), 2, '0');
  // The minute runs from the second the clock showed :00 to the one it shows :59. Zone changes
  // fall on whole minutes wherever the offset is one; only the offsets with seconds of old local
  // mean times (none since 1980, where FAT's dates begin) may change inside a minute, so there
  // only the one second is kept. A leap second (:60) is left to its own conversion.
  constexpr time_t kYear1980 = 315532800;
  const bool wholeMinute = local.tm_gmtoff % 60 == 0 && modified >= kYear1980 && local.tm_sec < 60;
  minute.first = wholeMinute ? modified - local.tm_sec : modified;
  minute.last = wholeMinute ? minute.first + 59 : modified;
  std::memcpy(minute.text, start, kListingDateWidth);
  return at;
}

// Puts " YYYY-MM-DD HH:MM" as stored, else in local time, or as many blanks when the time is not
// known; at most kLongestDateField characters. Gives the end of them.
char* PutDateField(char* at, const EntryStatus& status) {
  if (const std::optional<StoredTime>& stored = status.stored) {
    int length = std::snprintf(at, kLongestDateField, " %04d-%02d-%02d %02d:%02d", stored->year,
                               stored->month, stored->day, stored->hour, stored->minute);
    return at + std::min<size_t>(static_cast<size_t>(length), kLongestDateField - 1);
  }
  if (status.hasStatus) {
    if (char* end = PutLocalTime(at, status.modified)) return end;
  }
  std::memset(at, ' ', kListingDateWidth);
  return at + kListingDateWidth;
}

// The run of non-blank characters that starts at `start`, and the position after it.
std::string_view Word(std::string_view text, size_t start, size_t& end) {
  // The words of a listing line are a few bytes long: a loop finds their end sooner than a
  // call of the library's search.
  end = std::min(start, text.size());
  while (end < text.size() && text[end] != ' ')
    ++end;
  return text.substr(start, end - start);
}

// The date field and what follows it: the real path after its gap, when there is one.
bool ParseTail(std::string_view tail, ListingFields& fields) {
  std::string_view rest;
  if (tail.empty()) return true;
  if (tail.size() >= kListingDateWidth && IsAllBlanks(tail.substr(0, kListingDateWidth))) {
    rest = tail.substr(kListingDateWidth);
  } else {
    size_t end = 0;
    if (tail[0] != ' ') return false;
    fields.date = Word(tail, 1, end);
    if (fields.date.empty() || end >= tail.size()) return false;
    fields.time = Word(tail, end + 1, end);
    if (fields.time.empty()) return false;
    rest = tail.substr(end);
  }
  if (rest.empty()) return true;
  // The real path is everything after the gap, blanks inside and at its end included.
  const size_t gap = kListingRealPathGap.size();
  if (rest.size() <= gap || !rest.starts_with(kListingRealPathGap) || rest[gap] == ' ')
    return false;
  fields.realPath = rest.substr(gap);
  return true;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string result;
  AppendPrintable(result, text);
  return result;
}

void AppendPrintable(std::string& line, std::string_view text) {
  size_t start = line.size();
  line.append(text);
  // Nearly every name is printable as it is: it is tested in one pass without branches, which
  // the compiler does many bytes at a time, and only a name that needs it is changed.
  uint8_t unprintable = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    unprintable |= static_cast<uint8_t>((byte < 0x20) | (byte == 0x7F));
  }
  if (unprintable == 0) return;
  for (size_t i = start; i < line.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7F) line[i] = '?';
  }
}

void AppendEntryColumns(std::string& line, std::string_view shortName, const EntryStatus& status) {
  // "." and ".." are names of their own, not extensions.
  size_t dot = shortName.starts_with('.') ? std::string_view::npos : shortName.find('.');
  std::string_view extension = dot == std::string_view::npos ? "" : shortName.substr(dot + 1);
  std::string_view name = shortName.substr(0, std::min(dot, shortName.size()));
  // The columns are laid out in place and appended at once.
  static_assert(kListingExtensionStart + kListingExtensionWidth == kListingSizeStart,
                "the size field follows the extension");
  char fields[kListingSizeStart + 21 + kLongestDateField];
  char* at = fields;
  if (name.size() <= kListingNameWidth && extension.size() <= kListingExtensionWidth &&
      StartsWithAscii(shortName, shortName.size())) {
    // Nearly every short name is ASCII, whose columns are its bytes.
    std::memset(fields, ' ', kListingSizeStart);
    std::memcpy(fields, name.data(), name.size());
    std::memcpy(fields + kListingExtensionStart, extension.data(), extension.size());
    at += kListingSizeStart;
  } else {
    AppendPadded(line, name, kListingNameWidth);
    line.append(kListingExtensionStart - kListingNameWidth, ' ');
    AppendPadded(line, extension, kListingExtensionWidth);
  }
  at = PutSizeField(at, status);
  at = PutDateField(at, status);
  line.append(fields, static_cast<size_t>(at - fields));
}

void AppendRealPath(std::string& line, std::string_view realPath) {
  line += kListingRealPathGap;
  line += realPath;
}

bool IsListedLine(std::string_view line) {
  return !line.empty() && line[0] != ' ';
}

// Every field below is read from every line of every listing; where the line starts with
// ASCII up to the field's end, its columns are its bytes and are taken without counting.

std::string_view ListedNameField(std::string_view line) {
  if (StartsWithAscii(line, kListingNameWidth))
    return SkipTrailingBlanks(line.substr(0, kListingNameWidth));
  return SkipTrailingBlanks(ColumnsOf(line, 0, kListingNameWidth));
}

std::string_view ListedExtensionField(std::string_view line) {
  constexpr size_t kEnd = kListingExtensionStart + kListingExtensionWidth;
  if (StartsWithAscii(line, kEnd))
    return SkipTrailingBlanks(line.substr(kListingExtensionStart, kListingExtensionWidth));
  return SkipTrailingBlanks(ColumnsOf(line, kListingExtensionStart, kEnd));
}

bool HasDirectoryMark(std::string_view line) {
  constexpr size_t kMarkStart = kListingMarkStart + 1;
  const size_t at =
      StartsWithAscii(line, kMarkStart) ? kMarkStart : StartOfColumn(line, kMarkStart);
  return PartAt(line, at, kListingDirectoryMark.size()) == kListingDirectoryMark;
}

bool HasUnreadableMark(std::string_view line) {
  return PartAt(line, kListingMarkStart + 1, kListingUnreadableMark.size()) ==
         kListingUnreadableMark;
}

bool LooksLikeListingLine(std::string_view text) {
  // Nearly every name and extension is ASCII, whose columns are its bytes.
  if (StartsWithAscii(text, kListingSizeStart + 1))
    return text[0] != ' ' && text[kListingNameWidth] == ' ';
  size_t nameEnd = ColumnOffset(text, kListingNameWidth);
  return ColumnOffset(text, kListingSizeStart) < text.size() && text[0] != ' ' &&
         nameEnd < text.size() && text[nameEnd] == ' ';
}

std::optional<ListingFields> ParseListingLine(std::string_view text) {
  if (!LooksLikeListingLine(text)) return std::nullopt;
  ListingFields fields;
  // The name and extension are the only fields whose characters may take more than a byte;
  // from the size field on, columns and bytes count alike.
  size_t sizeStart = kListingSizeStart;
  if (StartsWithAscii(text, kListingSizeStart + 1)) {
    fields.name = SkipTrailingBlanks(text.substr(0, kListingNameWidth));
    fields.extension = SkipTrailingBlanks(
        text.substr(kListingExtensionStart, kListingSizeStart - kListingExtensionStart));
  } else {
    fields.name = ListedNameField(text);
    fields.extension =
        SkipTrailingBlanks(ColumnsOf(text, kListingExtensionStart, kListingSizeStart));
    sizeStart = StartOfColumn(text, kListingSizeStart);
  }
  if (fields.extension.find(' ') != std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(sizeStart);
  const size_t sizeEnd = kListingSizeEnd - kListingSizeStart;
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos || start >= sizeEnd) return std::nullopt;
  size_t end = 0;
  fields.size = Word(rest, start, end);
  // A number too long for the field pushes the rest of the line on; ten digits may also fill
  // the whole field, as older catalogs have them.
  size_t fieldEnd = std::max(end, sizeEnd);
  if (fieldEnd > rest.size() || !IsAllBlanks(rest.substr(end, fieldEnd - end))) return std::nullopt;
  if (!ParseTail(rest.substr(fieldEnd), fields)) return std::nullopt;
  return fields;
}

std::string SummaryLine(uint64_t files, uint64_t bytesFree) {
  std::string line;
  line.reserve(48);
  AppendSummaryLine(line, files, bytesFree);
  return line;
}

void AppendSummaryLine(std::string& line, uint64_t files, uint64_t bytesFree) {
  // " %9llu file(s) %15llu bytes free", laid out by hand: every folder listed ends with it.
  constexpr std::string_view kFiles = " file(s) ";
  constexpr std::string_view kFree = " bytes free";
  // The bytes free are the same for every folder of a disk: their part is made once for them.
  constexpr size_t kTailRoom = kFiles.size() + 20 + kFree.size();
  thread_local uint64_t tailBytesFree = 0;
  thread_local size_t tailLength = 0;
  thread_local char tail[kTailRoom];
  if (tailLength == 0 || bytesFree != tailBytesFree) {
    char* end = PutText(tail, kFiles);
    end = PutNumber(end, bytesFree, 15, ' ');
    end = PutText(end, kFree);
    tailLength = static_cast<size_t>(end - tail);
    tailBytesFree = bytesFree;
  }
  char text[1 + 20 + kTailRoom];
  char* at = text;
  *at++ = ' ';
  at = PutNumber(at, files, 9, ' ');
  at = PutText(at, std::string_view(tail, tailLength));
  line.append(text, static_cast<size_t>(at - text));
}

bool IsSummaryLine(std::string_view line) {
  // " ", the count, " file(s) ", the bytes, " bytes free": blanks and then digits before each
  // word, read once from the start.
  constexpr std::string_view kFiles = " file(s) ";
  constexpr std::string_view kFree = " bytes free";
  // Asked of every line read: entry lines, which never begin with a blank, are told at once.
  if (line.empty() || line[0] != ' ') return false;
  const char* at = line.data() + 1;
  const char* const end = line.data() + line.size();
  // Past blanks and at least one digit, to what follows them.
  auto number = [&at, end] {
    while (at != end && *at == ' ')
      ++at;
    const char* digits = at;
    while (at != end && *at >= '0' && *at <= '9')
      ++at;
    return at != digits;
  };
  auto word = [&at, end](std::string_view text) {
    if (static_cast<size_t>(end - at) < text.size() || std::string_view(at, text.size()) != text) {
      return false;
    }
    at += text.size();
    return true;
  };
  return number() && word(kFiles) && number() && word(kFree) && at == end;
}

std::string VolumeLine(char letter, std::string_view label) {
  std::string line;
  AppendVolumeLine(line, letter, label);
  return line;
}

void AppendVolumeLine(std::string& line, char letter, std::string_view label) {
  line += ' ';
  line += kVolumeLineMark;
  line += ' ';
  line += letter;
  static_assert(kVolumeVerbStart == 1 + kVolumeLineMark.size() + 3, "the verb follows the letter");
  if (label.empty()) {
    line += " has no label";
    return;
  }
  static_assert(kVolumeLabelStart == kVolumeVerbStart + 3, "the label follows \"is \"");
  line += " is ";
  AppendPrintable(line, label);
}

bool IsVolumeLine(std::string_view line) {
  return line.find(kVolumeLineMark) != std::string_view::npos;
}

std::optional<std::string_view> VolumeLabelOf(std::string_view line) {
  if (PartAt(line, kVolumeVerbStart, 3) == "has") return std::nullopt;
  return SkipTrailingBlanks(PartAt(line, kVolumeLabelStart));
}

}  // namespace qx
