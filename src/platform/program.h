// The program's start and end: the host console is set up, the main routine runs, and
// whichever way the run ends, the ending sequence reports it, closes every channel and
// puts the terminal back.
#pragma once

#include <memory>
#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The main routine of the program; it ends only by a RunEnding.
using MainRoutine = void (*)(Console& console, FileChannels& files);

// Opens the host terminal of a run; a terminal that cannot be set up fails with
// kRunTimeInitialization.
using TerminalOpener = std::unique_ptr<Terminal> (*)(const CallSite& site);

// Keeps `line` to be written, with a line feed, on standard error once the run has ended and
// the terminal is back to normal, so that it stays readable after the full-screen display.
void SayAtEnd(std::string_view line);

// Runs routine on the terminal that openTerminal gives and returns the process's exit status.
int RunProgram(MainRoutine routine, TerminalOpener openTerminal);

}  // namespace qx
