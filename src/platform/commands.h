// Commands and file deletion: a command line run through the command interpreter, and the
// deletion of every file that a name or a "*"/"?" pattern matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// Where the command interpreter is looked for.
struct InterpreterPlaces {
  std::optional<std::string> comspec;  // the value of COMSPEC, when it is set
  std::string programDirectory;        // the folder of the running program; empty if unknown
  std::string installedDirectory;      // the folder the programs are installed into
  std::string searchPath;              // the value of PATH
};

// The places of this run: COMSPEC, the folder of the running program as the host names it,
// the installation's program folder and PATH.
InterpreterPlaces HostInterpreterPlaces();

// The interpreter that places give: COMSPEC as it is; else the first executable qxcmd in
// the program's folder, the installed folder, or an absolute entry of the search path.
// Empty when there is none; never a name relative to the working directory.
std::string FindCommandInterpreter(const InterpreterPlaces& places);

// The interpreter of this run, looked up once, at the first call; empty when found nowhere.
const std::string& CommandInterpreterPath();

// Runs command through the interpreter of this run (see RunCommandThrough). The target of a
// "> name" redirection is removed first, with every entry equal to it but for case; anything
// but a regular file there is failure 75, and nothing is run.
void RunCommand(Console& console, std::string_view command,
                const CallSite& site = CallSite::current());

// Runs command through the interpreter at interpreterPath and waits until it has exited
// and its output is read; a child it leaves behind is not waited for. What the interpreter
// writes appears on the screen inside the text window; its exit status is not examined. An
// empty path or a refused start is failure 5, or 7 for lack of memory. A termination signal
// ends the interpreter and then the run, before its redirection target is ever read.
void RunCommandThrough(Console& console, const std::string& interpreterPath,
                       std::string_view command, const CallSite& site = CallSite::current());

// Shows the interpreter's output on the screen as a console would: CR LF, CR and LF each end
// a line; afterCr carries a CR at the end of one piece of output over to the next.
void ShowOutput(Screen& screen, std::string_view bytes, bool& afterCr);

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
