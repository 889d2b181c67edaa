// Runs a program or a system tool without a shell, with its standard output and standard
// error kept apart, for the install and command-line tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace qx::test {

// How a tool run ended and what it wrote.
struct ToolResult {
  // How the program ended.
  ExitStatus status;
  // Its standard output, unless that went to a file of the caller's choice.
  std::string out;
  // Its standard error.
  std::string err;
};

// What a tool run is given besides its arguments.
struct ToolOptions {
  // The working directory; empty keeps the test's own.
  std::string workDir;
  // Variables set over the inherited environment.
  std::map<std::string, std::string> env;
  // Where standard output goes; empty captures it in ToolResult::out.
  std::string stdoutPath;
  // Standard input; /dev/null unless told.
  std::string stdinPath = "/dev/null";
};

// The whole of a file's bytes, or an empty string.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The full path of a tool found in $PATH, or nothing.
inline std::optional<std::string> FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs program (a path) with args; the settings that steer the programs under test
// (COMSPEC and every QXCMD_ variable) are not inherited, only set through options.env.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          const ToolOptions& options = {}) {
  TempDir scratch;
  const std::string outPath = options.stdoutPath.empty() ? scratch / "out" : options.stdoutPath;
  const std::string errPath = scratch / "err";
  std::map<std::string, std::string> overrides = options.env;
  std::vector<std::string> envStrings;
  for (const std::string& entry : ChildEnvironment(overrides)) {
    bool steering = entry.starts_with("COMSPEC=") || entry.starts_with("QXCMD_");
    bool requested = overrides.contains(entry.substr(0, entry.find('=')));
    if (!steering || requested) envStrings.push_back(entry);
  }
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = qx::test::PointerList(argStrings);
  std::vector<char*> envp = qx::test::PointerList(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ToolResult result;
  if (spawned != 0) {
    result.err = program + ": cannot be started (errno " + std::to_string(spawned) + ")";
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = DecodeWaitStatus(status);
  if (options.stdoutPath.empty()) result.out = ReadWholeFile(outPath);
  result.err = ReadWholeFile(errPath);
  return result;
}

}  // namespace qx::test
