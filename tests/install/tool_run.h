// Runs of a program or a system tool for the install and command-line tests: the kit's batch
// run with standard error kept apart, and without the settings that steer the programs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace qx::test {

// Runs program (a path) with args and options, standard input /dev/null unless options name
// a file; the settings that steer the programs under test (COMSPEC and every QXCMD_
// variable) are not inherited, only set through options.env. Why the program could not be
// started is told in the result's error.
inline BatchResult RunTool(const std::string& program, const std::vector<std::string>& args,
                           BatchOptions options = {}) {
  options.args = args;
  options.splitError = true;
  options.dropped = {"COMSPEC", "QXCMD_"};
  options.timeout = std::chrono::minutes(2);
  if (options.inputFile.empty()) options.inputFile = "/dev/null";
  BatchResult result = RunBatch(program, options);
  result.error += result.startError;
  return result;
}

}  // namespace qx::test
