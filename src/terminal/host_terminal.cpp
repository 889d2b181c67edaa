#include "terminal/host_terminal.h"

#include <unistd.h>

#include "base/is_terminal.h"
#include "terminal/batch_terminal.h"
#include "terminal/terminal_backend.h"
#include "terminal/terminal_signals.h"

namespace qx {

std::unique_ptr<Terminal> OpenHostTerminal(const CallSite& site) {
  // Before the terminal library starts, so that it leaves these signals to the program.
  InstallTerminalSignals();
  if (IsTerminal(STDOUT_FILENO)) return OpenScreenTerminal(site);
  return OpenBatchTerminal(site);
}

}  // namespace qx
