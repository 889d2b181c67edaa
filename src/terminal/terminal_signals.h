// The host signals that concern the terminal: termination signals end the run at the next
// safe point, a size change asks for a redraw, a suspend (SIGTSTP) hands the terminal back as
// it was and the continue (SIGCONT) takes it again, and a crash puts the terminal back first.
#pragma once

#include <termios.h>

#include <string_view>

#include "base/termination.h"

namespace qx {

// Installs the handlers once; they only note the signal (and wake a waiting input). Every
// signal that would end the process by default is a termination signal.
void InstallTerminalSignals();

// Whether the terminal's size changed since the last call, or the program was continued after
// a stop, which needs the same redraw; clears the note.
bool TakeResize();

// Whether the program was continued after a stop since the last call; clears the note. The
// terminal's own idea of the cursor is then unknown.
bool TakeResume();

// The result of waiting for input.
enum class InputWait { kReady, kTimeout, kResized };

// Waits up to timeoutMs (-1: no limit) until fd can be read or has reached its end, retried
// on interrupted waits; a termination signal ends the run, a size change returns kResized.
InputWait WaitForInput(int fd, int timeoutMs);

// What a crash handler puts back before the process dies: the settings of the terminal on
// ttyFd, the bytes that leave the full-screen mode, and standard error if it was captured
// into captureFd (savedStderrFd is the real one; -1 when not captured).
struct CrashRestore {
  int ttyFd = -1;          // the terminal whose settings are restored, or -1
  termios settings{};      // its settings from before the program changed them
  std::string_view reset;  // bytes written to ttyFd first
  int savedStderrFd = -1;  // the real standard error while it is captured, or -1
  int captureFd = -1;      // the file that holds what was written to standard error
};

// Arms the crash handlers with what they must restore (the reset bytes are copied).
void ArmCrashRestore(const CrashRestore& restore);

// Disarms the crash handlers' restore step, once the terminal is back to normal.
void DisarmCrashRestore();

// What a stop and the continue after it do to the terminal on ttyFd. On SIGTSTP it is given
// the leave bytes and its settings from before the program, and the program stops; on SIGCONT
// (after any stop, also by SIGSTOP) it gets the program's settings and the enter bytes again,
// and a redraw is noted.
struct SuspendModes {
  int ttyFd = -1;             // the terminal, or -1 for a plain stop
  termios shellSettings{};    // its settings from before the program changed them
  termios programSettings{};  // the settings the program runs with
  std::string_view leave;     // bytes that put the terminal's modes back, the cursor below
  std::string_view enter;     // bytes that set the program's modes again
};

// Arms the stop and continue handlers with what they do (the bytes are copied).
void ArmSuspendModes(const SuspendModes& modes);

// Disarms them: a stop is a plain stop again.
void DisarmSuspendModes();

}  // namespace qx
