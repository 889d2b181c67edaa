// The catalog that a run adds disks to: the one in the working folder, read and checked whole
// before anything is written, so that the disks added go on from its last disk under its title.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "platform/host_path.h"

namespace qx {

// The exit status when the catalog cannot be added to: not 0, since nothing was catalogued,
// and neither 1, 2, 3 nor a failure number, since nothing failed or was changed.
inline constexpr int kNotAWholeCatalogStatus = 4;

// What a whole catalog tells the run that continues it, and the file as it was read.
struct ContinuedCatalog {
  Text title;             // the title of its heading
  int16_t lastDisk = 0;   // the number of its last disk
  struct stat file = {};  // the file as read, to see that it is still the same when written on
};

// What the check of the file found: the catalog, or why it cannot be continued.
struct CatalogCheck {
  std::optional<ContinuedCatalog> catalog;
  std::string fault;  // without a catalog: what is wrong, as the end of a sentence
};

// Reads the file that `resolved` names and checks that it is one whole catalog: its heading,
// disk headings numbered 1, 2, ... after it, each under the same title, and its end (an empty
// line and the rule) as its last two lines, every line ended by CR LF.
CatalogCheck CheckCatalogToContinue(const ResolvedName& resolved);

// Whether the file that `resolved` names is still the one that was checked, unchanged.
bool StillTheCheckedFile(const ContinuedCatalog& catalog, const ResolvedName& resolved);

// The message that refuses the catalog `name` for `fault`, without a line end.
std::string RefusalMessage(std::string_view name, std::string_view fault);

}  // namespace qx
