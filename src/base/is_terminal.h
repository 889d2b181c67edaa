// Whether a descriptor is a terminal: the one test of whether a person is typing the keys or
// watching the screen.
#pragma once

namespace qx {

// Whether fd is open on a terminal.
bool IsTerminal(int fd);

}  // namespace qx
