// Commands and file deletion: a command line run through the command interpreter, and the
// deletion of every file that a name or a "*"/"?" pattern matches.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The interpreter that runs commands: the file that COMSPEC names, else the qxcmd that
// sits beside the running program.
std::string CommandInterpreterPath();

// Runs command through the command interpreter and waits for it to end. What the
// interpreter writes appears on the screen inside the text window; its exit status is not
// examined. A refused start is failure 7 for lack of memory, else failure 5. The target of a
// "> name" redirection is removed first, with every entry equal to it but for case; anything
// but a regular file there is failure 75, and nothing is run.
void RunCommand(Console& console, std::string_view command,
                const CallSite& site = CallSite::current());

// Whether name matches pattern the way the system matches file names: without regard to
// case, "*" taking the rest of the name part or of the extension part, "?" any one
// character (or none at the end of a part).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Deletes every regular file of the pattern's directory that matches its last part. No
// match is failure 53; a match open on a channel is failure 55; matches deleted before a
// failure stay deleted.
void DeleteMatching(FileChannels& files, std::string_view pattern,
                    const CallSite& site = CallSite::current());

}  // namespace qx
