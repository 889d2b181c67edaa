#include "base/run_ending.h"

#include <string_view>

namespace qx {

FailureLocation LocationOf(const CallSite& site) {
  // The segment is a hash of the source file's path below the source tree, so it does not
  // depend on where the program was built, and of the column, so that two statements on
  // one line differ too; the offset is the line.
  std::string_view file = site.file_name();
  if (size_t top = file.rfind("/src/"); top != std::string_view::npos) {
    file.remove_prefix(top + 5);
  } else if (size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint32_t hash = 2166136261u;
  for (unsigned char c : file)
    hash = (hash ^ c) * 16777619u;
  for (uint32_t column = site.column(); column != 0; column >>= 8)
    hash = (hash ^ (column & 0xFF)) * 16777619u;
  FailureLocation location;
  location.segment = static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
  location.offset = static_cast<uint16_t>(site.line());
  return location;
}

void RaiseFailure(uint16_t number, const CallSite& site) {
  throw RunEnding{number, LocationOf(site)};
}

void BreakEnding(const CallSite& site) {
  throw RunEnding{kBreak, LocationOf(site)};
}

void SignalEnding(int signal) {
  throw RunEnding{kNoFailure, {}, signal};
}

void EndProgram(int status) {
  throw RunEnding{kNoFailure, {}, 0, status};
}

}  // namespace qx
