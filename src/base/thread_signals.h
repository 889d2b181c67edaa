// The signal mask that threads started by the run are given: the run's signals stay the main
// thread's, whose waits they must interrupt, while a fault in a thread still reaches the
// handler that puts the terminal back.
#pragma once

#include <signal.h>

namespace qx {

// While it lives, the calling thread blocks every signal but SIGTTIN and the faults, so that
// the threads it starts meanwhile inherit that mask; the mask before is put back at its end.
// SIGTTIN stays so that a read of the terminal from the background stops the process.
class ThreadSignalMask {
 public:
  ThreadSignalMask();
  ~ThreadSignalMask();

  ThreadSignalMask(const ThreadSignalMask&) = delete;
  ThreadSignalMask& operator=(const ThreadSignalMask&) = delete;

 private:
  sigset_t before_;
};

}  // namespace qx
