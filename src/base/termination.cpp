#include "base/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/run_ending.h"

namespace qx {
namespace {

volatile sig_atomic_t pendingTermination = 0;

// A waiting poll would not see a flag set just before it started; the handlers therefore
// also write a byte to this pipe, which every wait watches.
int wakeRead = -1;
int wakeWrite = -1;

}  // namespace

void OpenWakePipe() {
  if (wakeRead >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
}

void NoteTerminationSignal(int signal) {
  if (pendingTermination == 0) pendingTermination = signal;
  WakeWaiters();
}

void WakeWaiters() {
  if (wakeWrite < 0) return;
  int saved = errno;
  char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(wakeWrite, &byte, 1);
  errno = saved;
}

int WakeFd() {
  return wakeRead;
}

void DrainWakeFd() {
  char buffer[64];
  while (wakeRead >= 0 && read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

int PendingTerminationSignal() {
  return pendingTermination;
}

void CheckTerminationSignal() {
  if (int signal = pendingTermination; signal != 0) SignalEnding(signal);
}

}  // namespace qx
