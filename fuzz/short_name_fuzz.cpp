// Splits the input into names at NUL bytes, gives them short names the way a directory's
// entries get them, and checks that the names of one directory never collide.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qxcmd/short_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) names.push_back(current);
  // A directory never holds one name twice.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> shortNames = qx::AssignShortNames(names);
  if (shortNames.size() != names.size()) std::abort();
  std::set<std::string> seen;
  for (const std::string& shortName : shortNames) {
    if (shortName.empty() || !seen.insert(shortName).second) std::abort();
  }
  return 0;
}
