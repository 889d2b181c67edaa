#include "console/run_ending.h"

#include <string_view>

namespace qx {

FailureLocation LocationOf(const CallSite& site) {
  // The segment names the source file by a hash of its base name, so it does not depend
  // on the directory the program was built in; the offset is the line.
  std::string_view file = site.file_name();
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (unsigned char c : file)
    hash = (hash ^ c) * 16777619u;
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

void EndProgram() {
  throw RunEnding{kNoFailure, {}};
}

}  // namespace qx
