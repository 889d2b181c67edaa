// Commands and file deletion: a command line run through the command interpreter, and the
// deletion of every file that a name or a "*"/"?" pattern matches.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// Runs command: without COMSPEC in this process (see RunBuiltInCommand), which asks about a
// drive that is not ready; otherwise through the interpreter that COMSPEC names, as it is
// (see RunCommandThrough). There the target of a "> name" redirection is removed first, with
// every entry equal to it but for case; anything but a regular file there is failure 75, and
// nothing is run.
void RunCommand(Console& console, std::string_view command,
                const CallSite& site = CallSite::current());

// Runs command through the interpreter at interpreterPath and waits until it has exited
// and its output is read; a child it leaves behind is not waited for. What the interpreter
// writes appears on the screen inside the text window; its exit status is not examined, but
// an interpreter ended by a signal leaves no "> name" target behind. An
// empty path or a refused start is failure 5, or 7 for lack of memory. A termination signal
// ends the interpreter and then the run, before its redirection target is ever read.
void RunCommandThrough(Console& console, const std::string& interpreterPath,
                       std::string_view command, const CallSite& site = CallSite::current());

// Deletes every regular file of the pattern's directory that matches its last part. No
// match is failure 53; a match open on a channel is failure 55; matches deleted before a
// failure stay deleted.
void DeleteMatching(FileChannels& files, std::string_view pattern,
                    const CallSite& site = CallSite::current());

// Removes every regular file of the current directory that matches pattern, ignoring what
// cannot be removed; it never fails, so it can run while a run is ending.
void RemoveScratchFiles(std::string_view pattern);

}  // namespace qx
