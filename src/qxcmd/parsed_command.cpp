#include "qxcmd/parsed_command.h"

#include <algorithm>

#include "base/text.h"

namespace qx {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The text without its leading and trailing blanks and tabs, looked at byte by byte: every
// command of a walk is taken apart here, and its blanks are few.
std::string_view Trimmed(std::string_view text) {
  size_t first = 0;
  size_t end = text.size();
  while (first < end && IsBlank(text[first]))
    ++first;
  while (end > first && IsBlank(text[end - 1]))
    --end;
  return text.substr(first, end - first);
}

bool IsLetter(char c) {
  return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z';
}

}  // namespace

ParsedCommand ParseCommand(std::string_view text) {
  ParsedCommand command;
  size_t arrow = text.find('>');
  std::string_view commandPart = Trimmed(text.substr(0, arrow));
  if (arrow != std::string_view::npos) {
    std::string_view rest = text.substr(arrow + 1);
    command.redirection = Redirection::kReplace;
    if (!rest.empty() && rest.front() == '>') {
      command.redirection = Redirection::kAppend;
      rest.remove_prefix(1);
    }
    command.target = Trimmed(rest);
  }
  if (commandPart.empty()) return command;
  size_t wordEnd = 0;
  while (wordEnd < commandPart.size() && !IsBlank(commandPart[wordEnd]))
    ++wordEnd;
  if (!EqualIgnoringCase(commandPart.substr(0, wordEnd), "DIR")) {
    command.kind = CommandKind::kBad;
    return command;
  }
  command.kind = CommandKind::kDir;
  std::string_view argument = Trimmed(commandPart.substr(wordEnd));
  if (argument.size() >= 2 && IsLetter(argument[0]) && argument[1] == ':') {
    command.drive = UpperAscii(argument[0]);
    argument.remove_prefix(2);
  }
  command.path = argument;
  return command;
}

}  // namespace qx
