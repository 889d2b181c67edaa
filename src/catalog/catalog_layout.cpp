#include "catalog/catalog_layout.h"

#include "base/display_width.h"
#include "base/text.h"
#include "qxcmd/listing_line.h"

namespace qx {
namespace {

// The text of a centred line after `prefix`, or nothing when it does not begin with it.
std::optional<std::string_view> AfterPrefix(std::string_view line, std::string_view prefix) {
  std::string_view text = CentredText(line);
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

}  // namespace

std::string_view CentredText(std::string_view line) {
  return SkipLeadingBlanks(line);
}

bool IsRuleLine(std::string_view line) {
  return line.size() == kRuleLength &&
         line.find_first_not_of(kRuleCharacter) == std::string_view::npos;
}

bool BeginsAsCatalog(std::string_view head) {
  if (!head.starts_with("\r\n")) return false;
  head.remove_prefix(2);
  while (head.starts_with(' '))
    head.remove_prefix(1);
  return head.starts_with(kTitlePrefix);
}

std::optional<std::string_view> TitleOf(std::string_view line) {
  return AfterPrefix(line, kTitlePrefix);
}

std::optional<std::string_view> DiskNumberOf(std::string_view line) {
  std::optional<std::string_view> rest = AfterPrefix(line, kDiskNumberPrefix);
  if (!rest) return std::nullopt;
  std::string_view text = *rest;
  if (text.empty() || (text[0] != ' ' && text[0] != '-')) return std::nullopt;
  size_t start = text[0] == ' ' ? 1 : 0;
  size_t end = text.find_first_not_of("0123456789", 1);
  if (end == std::string_view::npos || end == 1) return std::nullopt;
  if (!text.substr(end).starts_with(kDiskNumberSeparator)) return std::nullopt;
  return text.substr(start, end - start);
}

std::optional<DiskLabel> DiskLabelOf(std::string_view line) {
  if (std::optional<std::string_view> label = AfterPrefix(line, kLabelPrefix))
    return DiskLabel{true, *label};
  if (CentredText(line) == kNoLabelText) return DiskLabel{false, {}};
  return std::nullopt;
}

std::optional<std::string_view> DiskCommentOf(std::string_view line) {
  return AfterPrefix(line, kDiskCommentPrefix);
}

std::optional<std::string_view> FileCommentOf(std::string_view line) {
  return AfterPrefix(line, kCommentPrefix);
}

std::optional<std::string_view> ReasonOf(std::string_view line) {
  return AfterPrefix(line, kReasonPrefix);
}

bool StartsEntryLine(std::string_view line) {
  return line.starts_with('\\');
}

std::optional<EntryLineParts> SplitEntryLine(std::string_view line) {
  // Short names hold no blanks, so a path part that reaches the entry column leaves no blank
  // where a listing line has the one after its name; it stands alone on its line.
  // The entry column counts characters as a terminal shows them, not bytes.
  size_t listingStart = StartsWithAscii(line, kEntryListingStart + 1)
                            ? kEntryListingStart
                            : ColumnOffset(line, kEntryListingStart);
  if (listingStart < line.size() && LooksLikeListingLine(line.substr(listingStart)))
    return EntryLineParts{SkipTrailingBlanks(line.substr(0, listingStart)),
                          line.substr(listingStart)};
  if (listingStart == line.size() || line.find(' ') != std::string_view::npos) return std::nullopt;
  return EntryLineParts{line, {}};
}

std::optional<std::string_view> ContinuedListingOf(std::string_view line) {
  if (line.size() <= kEntryListingStart || !IsAllBlanks(line.substr(0, kEntryListingStart)))
    return std::nullopt;
  return line.substr(kEntryListingStart);
}

}  // namespace qx
