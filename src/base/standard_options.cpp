/*
 * Turns a lone help or version argument into text on standard output. The caller gets an exit
 * status, or nullopt when the command line is its own to parse.
 */
#include "base/standard_options.h"

#include <unistd.h>

#include <string>

#include "base/write_all.h"

#ifndef QX_VERSION
#error "QX_VERSION must be defined by the build"
#endif

namespace qx {
namespace {

bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h";
}

// A requested answer that cannot be written (a closed or full standard output) must not
// pass for a successful one.
int Answer(std::string_view text, const StandardOptions& options) {
  if (WriteAll(STDOUT_FILENO, text) == 0) return 0;
  std::string message(options.program);
  message += ": cannot write to standard output\n";
  WriteAll(STDERR_FILENO, message);
  return options.unwritableStatus;
}

}  // namespace

bool IsStandardOption(std::string_view argument) {
  return IsHelp(argument) || argument == "--version";
}

std::optional<int> AnswerStandardOption(int argc, const char* const* argv,
                                        const StandardOptions& options) {
  // argv[0] counts too, so 2 means exactly one argument; "--help x" has argc 3 and gives nullopt.
  if (argc != 2) return std::nullopt;
  std::string_view argument = argv[1];
  if (IsHelp(argument)) return Answer(options.help, options);
  if (argument != "--version") return std::nullopt;
  std::string version(options.program);
  // QX_VERSION has to be a string literal, because it is joined to its neighbours at compile time.
  version += " (Quindle Catalog) " QX_VERSION "\n";
  return Answer(version, options);
}

}  // namespace qx
