// The options every program answers alike: "-h" and "--help" with its usage, "--version" with
// its version line, both on standard output.
#pragma once

#include <optional>
#include <string_view>

namespace qx {

// What one program answers those options with.
struct StandardOptions {
  std::string_view program;  // the program's name, which starts its version line and messages
  std::string_view help;     // the usage shown for "-h" and "--help"
  int unwritableStatus = 1;  // the exit status when the answer cannot be written
};

// Whether argument is "-h", "--help" or "--version".
bool IsStandardOption(std::string_view argument);

// When the only argument is one of the standard options, writes its answer to standard
// output and gives 0, or, when it cannot be written whole, says so on standard error
// and gives unwritableStatus. Nothing for any other command line.
std::optional<int> AnswerStandardOption(int argc, const char* const* argv,
                                        const StandardOptions& options);

}  // namespace qx
