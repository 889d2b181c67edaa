// Feeds arbitrary bytes to the mount table line parser and the name unescapers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qxcmd/drive_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto entry = qx::ParseMountInfoLine(line)) {
    // A parsed entry's fields are plain strings; reading them must be safe.
    volatile size_t total = entry->root.size() + entry->mountPoint.size() + entry->source.size();
    (void)total;
  }
  qx::UnescapeOctal(line);
  qx::UnescapeHex(line);
  return 0;
}
