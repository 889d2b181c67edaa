// The full-screen display on a terminal, drawn with the terminal library.
#pragma once

#include <memory>

#include "base/run_ending.h"
#include "console/terminal.h"

namespace qx {

// Takes over standard output, which must be a terminal, as the display; keys come from the
// terminal, or from the bytes of standard input when that is not a terminal. A terminal that
// cannot be set up fails with kRunTimeInitialization. Destroying the result restores it.
std::unique_ptr<Terminal> OpenScreenTerminal(const CallSite& site = CallSite::current());

}  // namespace qx
