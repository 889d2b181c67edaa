// The interpreter's command line: "/C TEXT" runs one command, DIR [d:][path] with an optional
// "> file" or ">> file" redirection of its listing.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// The variable through which the program that starts qxcmd names itself (its process id), so
// that qxcmd ends when that process does instead of running on for nobody.
inline constexpr std::string_view kParentPidVariable = "QXCMD_PARENT_PID";

// What a command text asks for.
enum class CommandKind { kEmpty, kDir, kBad };

// Where the listing goes: standard output, a file created or emptied, or a file appended to.
enum class Redirection { kNone, kReplace, kAppend };

// A command text taken apart.
struct ParsedCommand {
  CommandKind kind = CommandKind::kEmpty;
  char drive = 0;    // the drive letter, upper case; 0 when not given
  std::string path;  // the path after the drive, as given
  Redirection redirection = Redirection::kNone;
  std::string target;  // the redirection's file name
};

// Takes a command text apart; the first ">" starts the redirection, the command word is
// compared without regard to case.
ParsedCommand ParseCommand(std::string_view text);

// Runs one command text with standard output `outFd` and standard error `errFd`; gives the
// exit status: 0, or 1 when a message was written.
int RunCommandText(std::string_view text, int outFd, int errFd);

// The program: "/C" and the command text (further arguments joined to it by blanks), or
// "--help" or "--version" alone, answered on standard output with status 0; anything else
// puts the usage on standard error with status 2.
int RunInterpreter(int argc, const char* const* argv);

}  // namespace qx
