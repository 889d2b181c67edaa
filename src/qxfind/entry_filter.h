// The filters that qxfind's --size, --newer and --older give, as find spells them: which files
// they let through by their size and the time of their last change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxfind/catalog_reader.h"

namespace qx {

// A size as --size gives it: "+100M" for more than 100 MiB, "-1k" for less than 1 KiB, "3k"
// for the sizes that are 3 KiB when rounded up to whole KiB.
struct SizeFilter {
  // How the size compares with the number.
  enum class Compare { kMore, kLess, kRoundsTo };
  Compare compare = Compare::kRoundsTo;
  // The number of units.
  uint64_t count = 0;
  // The unit in bytes: 1 (c or no suffix), 1024 (k), 1024^2 (M) or 1024^3 (G).
  uint64_t unit = 1;
};

// Reads the argument of --size; nothing when it is not a size.
std::optional<SizeFilter> ParseSizeFilter(std::string_view text);

// Whether a size in bytes passes the filter.
bool SizePasses(const SizeFilter& filter, uint64_t size);

// Reads the argument of --newer or --older, "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (or with a T for
// the blank), as the catalog writes a time: "2024-01-01 00:00". Nothing when it is no date.
std::optional<std::string> ParseFilterTime(std::string_view text);

// The size of an entry in bytes, or nothing when its listing shows a marker such as "<LNK>"
// instead of a size.
std::optional<uint64_t> EntrySize(const CatalogEntry& entry);

// All the filters of a command line, each to be passed.
struct EntryFilters {
  // The --size filters.
  std::vector<SizeFilter> sizes;
  // The --newer times, each as "YYYY-MM-DD HH:MM": the file changed at that minute or later.
  std::vector<std::string> newer;
  // The --older times: the file changed before that minute.
  std::vector<std::string> older;

  // Whether there is any filter.
  bool Any() const { return !sizes.empty() || !newer.empty() || !older.empty(); }

  // Whether the entry passes every filter. An entry without a size passes no size filter and
  // one without a time no time filter.
  bool Pass(const CatalogEntry& entry) const;
};

}  // namespace qx
