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
volatile sig_atomic_t pendingResume = 0;
volatile sig_atomic_t continues = 0;  // counts the continues, so a stop can tell it had one

// The suspend modes, in fixed storage for the same reason as the crash restore below.
volatile sig_atomic_t suspendArmed = 0;
int suspendTty = -1;
termios shellSettings{};
termios programSettings{};
char leaveBytes[512];
size_t leaveLength = 0;
char enterBytes[256];
size_t enterLength = 0;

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

void WriteBytes(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// Gives the terminal the program's settings and modes again and notes a whole redraw for the
// next wait or drawing; async-signal-safe.
void TakeTerminalBack() {
  if (suspendArmed && suspendTty >= 0) {
    tcsetattr(suspendTty, TCSADRAIN, &programSettings);
    WriteBytes(suspendTty, enterBytes, enterLength);
  }
  pendingResume = 1;
  pendingResize = 1;
  WakeWaiters();
}

// Only async-signal-safe calls: the shell gets the terminal as it was before the program,
// then the program stops as SIGTSTP stops it by default. The handler is put back once the
// program runs again, and OnContinue has taken the terminal back. A program with no shell to
// go back to (its process group orphaned, as when it is a terminal's first program) is not
// stopped: the kernel drops the signal, and the terminal is taken back at once.
void OnStop(int signal) {
  const int saved = errno;
  const sig_atomic_t continuesBefore = continues;
  if (suspendArmed && suspendTty >= 0) {
    WriteBytes(suspendTty, leaveBytes, leaveLength);
    tcsetattr(suspendTty, TCSADRAIN, &shellSettings);
  }
  Install(signal, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal);
  Install(signal, OnStop, SA_RESTART);
  if (continues == continuesBefore) TakeTerminalBack();
  errno = saved;
}

// After any stop (SIGTSTP, SIGSTOP, SIGTTIN ...) the shell has had the terminal.
void OnContinue(int) {
  const int saved = errno;
  continues = continues + 1;
  TakeTerminalBack();
  errno = saved;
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
  // A suspend that the program was started to ignore stays ignored.
  struct sigaction stop {};
  if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN) {
    Install(SIGTSTP, OnStop, SA_RESTART);
  }
  Install(SIGCONT, OnContinue, SA_RESTART);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    Install(signal, OnCrash, SA_RESETHAND);
  }
}

bool TakeResize() {
  if (pendingResize == 0) return false;
  pendingResize = 0;
  return true;
}

bool TakeResume() {
  if (pendingResume == 0) return false;
  pendingResume = 0;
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

void ArmSuspendModes(const SuspendModes& modes) {
  suspendArmed = 0;
  suspendTty = modes.ttyFd;
  shellSettings = modes.shellSettings;
  programSettings = modes.programSettings;
  leaveLength = std::min(modes.leave.size(), sizeof leaveBytes);
  if (leaveLength > 0) std::memcpy(leaveBytes, modes.leave.data(), leaveLength);
  enterLength = std::min(modes.enter.size(), sizeof enterBytes);
  if (enterLength > 0) std::memcpy(enterBytes, modes.enter.data(), enterLength);
  suspendArmed = 1;
}

void DisarmSuspendModes() {
  suspendArmed = 0;
}

}  // namespace qx
