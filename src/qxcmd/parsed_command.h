// A command text taken apart: the command, its drive and path, and the redirection of its
// listing.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// What a command text asks for.
enum class CommandKind { kEmpty, kDir, kBad };

// Where the listing goes: standard output, a file created or emptied, or a file appended to.
enum class Redirection { kNone, kReplace, kAppend };

// A command text taken apart; its path is seen in the text, which is to outlive it.
struct ParsedCommand {
  CommandKind kind = CommandKind::kEmpty;
  char drive = 0;         // the drive letter, upper case; 0 when not given
  std::string_view path;  // the path after the drive, as given
  Redirection redirection = Redirection::kNone;
  std::string target;  // the redirection's file name
};

// Takes a command text apart; the first ">" starts the redirection, the command word is
// compared without regard to case.
ParsedCommand ParseCommand(std::string_view text);

}  // namespace qx
