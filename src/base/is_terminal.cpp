/*
 * Asks isatty whether a descriptor is a terminal.
 */
#include "base/is_terminal.h"

#include <unistd.h>

namespace qx {

bool IsTerminal(int fd) {
  // An invalid fd also yields 0, hence false.
  return isatty(fd) == 1;
}

}  // namespace qx
