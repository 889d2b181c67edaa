#include "catalog/catalog_layout.h"

#include <bit>
#include <cstdint>

#include "base/byte_vectors.h"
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

// The blanks among the first 39 bytes of text, which holds at least that many, as bits: bit i
// for byte i. Three loads of sixteen bytes cover them, the last overlapping the second.
uint64_t BlankBits39(const char* text) {
  return uint64_t{BitsOf(Load16(text), ' ')} | uint64_t{BitsOf(Load16(text + 16), ' ')} << 16 |
         uint64_t{BitsOf(Load16(text + 23), ' ')} << 23;
}

// Whether the bits below `width` that are clear, those of the field's other bytes, are one
// run from its lowest bit: a field of non-blanks padded with blanks on the right.
bool ClearBitsLeadIn(uint64_t bits, unsigned width) {
  const uint64_t clear = ~bits & ((uint64_t{1} << width) - 1);
  return (clear & (clear + 1)) == 0;
}

// Whether the bits below `width` that are clear are one run that is not empty: one word, with
// blanks on either side.
bool ClearBitsAreOneRun(uint64_t bits, unsigned width) {
  const uint64_t clear = ~bits & ((uint64_t{1} << width) - 1);
  if (clear == 0) return false;
  const uint64_t run = clear >> std::countr_zero(clear);
  return (run & (run + 1)) == 0;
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

bool IsPlainListing(std::string_view listing) {
  // "NAME     EXT      SIZE YYYY-MM-DD HH:MM", then "  /real path" or nothing. Columns are
  // counted from 0 within the listing; every test below is on a byte at its column, so that the
  // fields are neither searched for nor taken apart (ParseListingLine does that when they are
  // wanted). A listing that differs in any way is left to ParseListingLine.
  constexpr size_t kSize = kListingSizeStart;         // 12: the size field, 10 columns
  constexpr size_t kTail = kListingSizeEnd;           // 22: the blank before the date
  constexpr size_t kTimeGap = kTail + 11;             // 33: the blank before the time
  constexpr size_t kEnd = kTail + kListingDateWidth;  // 39: after the time
  static_assert(kEnd == 39 && kListingNameWidth == 8, "the columns BlankBits39 covers");
  if (listing.size() < kEnd || (TopBits(Load16(listing.data())) & 0x1FFF) != 0) return false;
  const uint64_t blanks = BlankBits39(listing.data());
  // Blanks where the layout has them and nowhere else: after the name, before the date and the
  // time; the name's first byte, the date and the time are not blanks.
  constexpr uint64_t kTested =
      1 | uint64_t{1} << kListingNameWidth | ((uint64_t{1} << (kEnd - kTail)) - 1) << kTail;
  constexpr uint64_t kBlank =
      uint64_t{1} << kListingNameWidth | uint64_t{1} << kTail | uint64_t{1} << kTimeGap;
  if ((blanks & kTested) != kBlank) return false;
  if (!ClearBitsLeadIn(blanks >> kListingExtensionStart, kListingExtensionWidth)) return false;
  if (!ClearBitsAreOneRun(blanks >> kSize, kTail - kSize)) return false;
  if (listing.size() == kEnd) return true;
  const size_t gap = kListingRealPathGap.size();
  return listing.size() > kEnd + gap && listing.substr(kEnd, gap) == kListingRealPathGap &&
         listing[kEnd + gap] != ' ';
}

bool IsPlainEntryLine(std::string_view line) {
  // The path part's columns are its bytes when the bytes up to the entry column are ASCII.
  return line.size() > kEntryListingStart && line[0] == '\\' &&
         ((TopBits(Load16(line.data())) | TopBits(Load16(line.data() + 16)) |
           TopBits(Load16(line.data() + kEntryListingStart + 1 - 16))) == 0) &&
         IsPlainListing(line.substr(kEntryListingStart));
}

std::optional<std::string_view> ContinuedListingOf(std::string_view line) {
  if (line.size() <= kEntryListingStart || !IsAllBlanks(line.substr(0, kEntryListingStart)))
    return std::nullopt;
  return line.substr(kEntryListingStart);
}

}  // namespace qx
