#include "qxfind/entry_filter.h"

#include <charconv>

namespace qx {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number of digits in text, or nothing when it is not that many digits or above most.
std::optional<int> NumberOf(std::string_view text, size_t digits, int least, int most) {
  if (text.size() != digits || !AllDigits(text)) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < least || value > most) return std::nullopt;
  return value;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<SizeFilter> ParseSizeFilter(std::string_view text) {
  SizeFilter filter;
  if (text.starts_with('+') || text.starts_with('-')) {
    filter.compare = text[0] == '+' ? SizeFilter::Compare::kMore : SizeFilter::Compare::kLess;
    text.remove_prefix(1);
  }
  if (!text.empty() && !(text.back() >= '0' && text.back() <= '9')) {
    switch (text.back()) {
      case 'c':
        filter.unit = 1;
        break;
      case 'k':
        filter.unit = uint64_t{1} << 10;
        break;
      case 'M':
        filter.unit = uint64_t{1} << 20;
        break;
      case 'G':
        filter.unit = uint64_t{1} << 30;
        break;
      default:
        return std::nullopt;
    }
    text.remove_suffix(1);
  }
  if (!AllDigits(text)) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), filter.count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return filter;
}

bool SizePasses(const SizeFilter& filter, uint64_t size) {
  // The size in whole units, rounded up, is compared, so that no product can overflow.
  const uint64_t units = size / filter.unit + (size % filter.unit != 0 ? 1 : 0);
  switch (filter.compare) {
    case SizeFilter::Compare::kMore:
      // More than N units: past N units by a byte or more, as find has it.
      return units > filter.count;
    case SizeFilter::Compare::kLess:
      // Less than N units by the bytes themselves (find's rounding would make -1k only the
      // empty files): the size rounded down is below N.
      return size / filter.unit < filter.count;
    case SizeFilter::Compare::kRoundsTo:
      return units == filter.count;
  }
  return false;
}

std::optional<std::string> ParseFilterTime(std::string_view text) {
  std::string_view date = text.substr(0, 10);
  std::string_view time = text.size() > 10 ? text.substr(11) : std::string_view("00:00");
  if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') return std::nullopt;
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() != 5 || time[2] != ':')
    return std::nullopt;
  std::optional<int> year = NumberOf(date.substr(0, 4), 4, 0, 9999);
  std::optional<int> month = NumberOf(date.substr(5, 2), 2, 1, 12);
  std::optional<int> day = NumberOf(date.substr(8, 2), 2, 1, 31);
  if (!year || !month || !day || *day > DaysInMonth(*year, *month)) return std::nullopt;
  if (!NumberOf(time.substr(0, 2), 2, 0, 23) || !NumberOf(time.substr(3, 2), 2, 0, 59))
    return std::nullopt;
  return std::string(date) + ' ' + std::string(time);
}

std::optional<uint64_t> EntrySize(const CatalogEntry& entry) {
  std::string_view digits = entry.listing.size;
  uint64_t size = 0;
  if (!AllDigits(digits)) return std::nullopt;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return size;
}

bool EntryFilters::Pass(const CatalogEntry& entry) const {
  if (!sizes.empty()) {
    std::optional<uint64_t> size = EntrySize(entry);
    if (!size) return false;
    for (const SizeFilter& filter : sizes) {
      if (!SizePasses(filter, *size)) return false;
    }
  }
  if (newer.empty() && older.empty()) return true;
  // The catalog writes "YYYY-MM-DD" and "HH:MM", so times compare as text.
  if (entry.listing.date.size() != 10 || entry.listing.time.size() != 5) return false;
  std::string changed;
  changed.append(entry.listing.date).append(" ").append(entry.listing.time);
  for (const std::string& time : newer) {
    if (changed < time) return false;
  }
  for (const std::string& time : older) {
    if (!(changed < time)) return false;
  }
  return true;
}

}  // namespace qx
