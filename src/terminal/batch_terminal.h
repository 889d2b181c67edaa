// The host terminal when standard output is not a terminal: nothing is drawn, and keys
// come from standard input, as its bytes or, from a terminal, as the keys it sends.
#pragma once

#include <memory>

#include "base/run_ending.h"
#include "console/terminal.h"

namespace qx {

// Opens the terminal for a run whose standard output is not a terminal; a standard input
// that is a terminal is put into raw mode until the result is destroyed.
std::unique_ptr<Terminal> OpenBatchTerminal(const CallSite& site = CallSite::current());

}  // namespace qx
