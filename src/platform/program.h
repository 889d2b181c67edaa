// The program's start and end: the host console is set up, the main routine runs, and
// whichever way the run ends, the ending sequence reports it, closes every channel and
// puts the terminal back.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The main routine of the program; it ends only by a RunEnding.
using MainRoutine = void (*)(Console& console, FileChannels& files);

// Writes all of bytes to fd, retrying short and interrupted writes; false when it is refused.
bool WriteAll(int fd, std::string_view bytes);

// Runs routine on the host terminal and returns the process's exit status.
int RunProgram(MainRoutine routine);

}  // namespace qx
