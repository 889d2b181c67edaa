#include "console/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/run_ending.h"

namespace qx {

namespace {

volatile sig_atomic_t pendingTermination = 0;
volatile sig_atomic_t pendingResize = 0;

// A waiting poll would not see a flag set just before it started; the handlers therefore
// also write a byte to this pipe, which every wait watches.
int wakeRead = -1;
int wakeWrite = -1;

// The crash restore, copied into fixed storage so the handler reads no heap.
volatile sig_atomic_t crashArmed = 0;
CrashRestore crashRestore;
char crashReset[256];
size_t crashResetLength = 0;

void Wake() {
  if (wakeWrite < 0) return;
  int saved = errno;
  char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(wakeWrite, &byte, 1);
  errno = saved;
}

void OnTermination(int signal) {
  if (pendingTermination == 0) pendingTermination = signal;
  Wake();
}

void OnResize(int) {
  pendingResize = 1;
  Wake();
}

// Only async-signal-safe calls: put the terminal back, show what went to standard error,
// then die of the same signal with its default action (SA_RESETHAND reset it on entry).
void OnCrash(int signal) {
  if (crashArmed) {
    crashArmed = 0;
    if (crashRestore.ttyFd >= 0) {
      [[maybe_unused]] ssize_t ignored = write(crashRestore.ttyFd, crashReset, crashResetLength);
      tcsetattr(crashRestore.ttyFd, TCSANOW, &crashRestore.settings);
    }
    if (crashRestore.savedStderrFd >= 0 && crashRestore.captureFd >= 0) {
      dup2(crashRestore.savedStderrFd, STDERR_FILENO);
      char buffer[512];
      ssize_t got;
      if (lseek(crashRestore.captureFd, 0, SEEK_SET) == 0) {
        while ((got = read(crashRestore.captureFd, buffer, sizeof buffer)) > 0) {
          [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, buffer, static_cast<size_t>(got));
        }
      }
    }
  }
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void DrainWakePipe() {
  char buffer[64];
  while (wakeRead >= 0 && read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void InstallTerminalSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  // No SA_RESTART: a wait is interrupted and looks at the flags at once.
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
    Install(signal, OnTermination, 0);
  Install(SIGWINCH, OnResize, 0);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(signal, OnCrash, SA_RESETHAND);
  }
}

int PendingTerminationSignal() {
  return pendingTermination;
}

void CheckTerminationSignal() {
  if (int signal = pendingTermination; signal != 0) SignalEnding(signal);
}

bool TakeResize() {
  if (pendingResize == 0) return false;
  pendingResize = 0;
  return true;
}

InputWait WaitForInput(int fd, int timeoutMs) {
  for (;;) {
    CheckTerminationSignal();
    if (TakeResize()) return InputWait::kResized;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = poll(fds, wakeRead >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputWait::kReady;  // the read that follows reports the fault as the end
    }
    if (fds[1].revents != 0) {
      DrainWakePipe();
      continue;
    }
    if (ready == 0) return InputWait::kTimeout;
    return InputWait::kReady;
  }
}

void ArmCrashRestore(const CrashRestore& restore) {
  crashArmed = 0;
  crashRestore = restore;
  crashResetLength = std::min(restore.reset.size(), sizeof crashReset);
  std::memcpy(crashReset, restore.reset.data(), crashResetLength);
  crashRestore.reset = {};
  crashArmed = 1;
}

void DisarmCrashRestore() {
  crashArmed = 0;
}

}  // namespace qx
