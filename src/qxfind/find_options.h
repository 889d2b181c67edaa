// qxfind's command line read into what it asks for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qxfind/entry_filter.h"

namespace qx {

// Which files or disks a run shows.
enum class FindMode {
  kSearch,  // the files a pattern finds
  kEvery,   // every file (--tsv, --json or --csv without --unread or --disks)
  kUnread,  // every entry and folder that could not be read
  kDisks,   // every disk
};

// How a run writes what it shows.
enum class OutputForm { kLines, kTsv, kJson, kCsv };

// What the command line asks for.
struct FindRequest {
  FindMode mode = FindMode::kSearch;
  OutputForm form = OutputForm::kLines;
  // The pattern the files must match, when there is one.
  std::optional<std::string> pattern;
  // The filters the files must pass.
  EntryFilters filters;
  // The catalogs named, before folders and QXFIND_CATALOGS are looked at.
  std::vector<std::string> catalogs;
};

// Reads the arguments after the program's name. Options may stand anywhere before "--";
// those that take a value take the next argument or the text after "=". Gives the request, or
// the usage error as words for a message.
std::variant<FindRequest, std::string> ParseFindArguments(std::span<const std::string_view> args);

}  // namespace qx
