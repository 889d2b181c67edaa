// The interpreter's command line: "/C TEXT" runs one command, DIR [d:][path] with an optional
// "> file" or ">> file" redirection of its listing.
#pragma once

#include <string_view>

namespace qx {

// The variable through which the program that starts qxcmd names itself (its process id), so
// that qxcmd ends when that process does instead of running on for nobody.
inline constexpr std::string_view kParentPidVariable = "QXCMD_PARENT_PID";

// Runs one command text with standard output `outFd` and standard error `errFd`; gives the
// exit status: 0, or 1 when a message was written.
int RunCommandText(std::string_view text, int outFd, int errFd);

// The program: "/C" and the command text (further arguments joined to it by blanks), or
// "--help" or "--version" alone, answered on standard output with status 0; anything else
// puts the usage on standard error with status 2.
int RunInterpreter(int argc, const char* const* argv);

}  // namespace qx
