#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/run_ending.h"
#include "base/termination.h"

namespace qx {

namespace {

volatile sig_atomic_t pendingResize = 0;

// The crash restore, copied into fixed storage so the handler reads no heap.
volatile sig_atomic_t crashArmed = 0;
CrashRestore crashRestore;
char crashReset[256];
size_t crashResetLength = 0;

void OnTermination(int signal) {
  NoteTerminationSignal(signal);
}

void OnResize(int) {
  pendingResize = 1;
  WakeWaiters();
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

}  // namespace

void InstallTerminalSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  OpenWakePipe();
  // No SA_RESTART: a wait is interrupted and looks at the flags at once. Every signal whose
  // default action ends the process ends the run the same way, with the terminal put back and
  // the catalog's last lines written out; the real-time signals are among them.
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                     SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT})
    Install(signal, OnTermination, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    Install(signal, OnTermination, 0);
  Install(SIGWINCH, OnResize, 0);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    Install(signal, OnCrash, SA_RESETHAND);
  }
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
    pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    int ready = poll(fds, WakeFd() >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputWait::kReady;  // the read that follows reports the fault as the end
    }
    if (fds[1].revents != 0) {
      DrainWakeFd();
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
  // An empty view may hold no pointer at all, which memcpy must not be given.
  if (crashResetLength > 0) std::memcpy(crashReset, restore.reset.data(), crashResetLength);
  crashRestore.reset = {};
  crashArmed = 1;
}

void DisarmCrashRestore() {
  crashArmed = 0;
}

}  // namespace qx
