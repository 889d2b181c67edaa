// The host signals that concern the terminal: termination signals end the run at the next
// safe point, a size change asks for a redraw, and a crash puts the terminal back first.
#pragma once

#include <termios.h>

#include <string_view>

#include "base/termination.h"

namespace qx {

// Installs the handlers once; they only note the signal (and wake a waiting input). Every
// signal that would end the process by default is a termination signal.
void InstallTerminalSignals();

// Whether the terminal's size changed since the last call; clears the note.
bool TakeResize();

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

}  // namespace qx
