// Chooses the host terminal of a run by what standard input and output are.
#pragma once

#include <memory>

#include "base/run_ending.h"
#include "console/terminal.h"

namespace qx {

// The full-screen display when standard output is a terminal, otherwise the batch form that
// draws nothing; keys from standard input either way. Installs the terminal's signal
// handlers. A terminal that cannot be set up fails with kRunTimeInitialization.
std::unique_ptr<Terminal> OpenHostTerminal(const CallSite& site = CallSite::current());

}  // namespace qx
