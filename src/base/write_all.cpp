/*
 * Loops over write, shrinking the view by the bytes accepted until none remain.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace qx {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Retrying without progress might never end.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace qx
