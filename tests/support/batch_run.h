// Runs of a program as a child without a shell: its input given, its output captured, how it
// ended told.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qx::test {

// How a program ended: by exit with a code, or by a signal.
struct ExitStatus {
  // The exit code, or -1 when a signal ended the program.
  int code = -1;
  // The signal that ended the program, or 0 when it exited.
  int signal = 0;
  bool operator==(const ExitStatus&) const = default;
};

// Pointers into strings, ended by a null pointer, as exec wants them; strings must outlive them.
std::vector<char*> PointerList(std::vector<std::string>& strings);

// The ExitStatus of a status word from waitpid.
ExitStatus DecodeWaitStatus(int status);

// Waits for the child pid, retrying when a signal interrupts the wait, and tells how it ended.
ExitStatus WaitForChild(pid_t pid);

// How the child pid ended, if it has; nothing while it still runs. It does not wait.
std::optional<ExitStatus> ReapIfEnded(pid_t pid);

// Milliseconds left until deadline, never below zero.
int MillisLeft(std::chrono::steady_clock::time_point deadline);

// Prints status for test failure messages.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// The environment a child gets: the test's own, without LINES and COLUMNS (which would
// override the terminal's size) and without the variables whose names begin with one of
// dropped, with overrides set over it.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides,
                                          const std::vector<std::string>& dropped = {});

// Where a batch run's standard output goes.
enum class OutputTo {
  kCaptured,   // into BatchResult::output
  kFile,       // into the file BatchOptions::outputFile, created or emptied
  kClosedPipe  // into a pipe whose reading end is already closed, as after its reader went
};

// How a batch run is started.
struct BatchOptions {
  // The program's arguments after its path.
  std::vector<std::string> args{};
  // The bytes the program reads on standard input, which ends after them.
  std::string input{};
  // The program's working directory; empty keeps the test's own.
  std::string workDir{};
  // Variables set over the inherited environment.
  std::map<std::string, std::string> env{};
  // How long the program may run before it is killed.
  std::chrono::milliseconds timeout{30000};
  // A file standard input is read from instead of input; empty uses input.
  std::string inputFile{};
  // Where standard output goes.
  OutputTo outputTo = OutputTo::kCaptured;
  // The file of OutputTo::kFile.
  std::string outputFile{};
  // Whether standard error is kept apart in BatchResult::error; otherwise it goes where
  // standard output goes.
  bool splitError = false;
  // Inherited variables whose names begin with one of these are not passed on (env still is).
  std::vector<std::string> dropped{};
  // Signals the program starts with ignored, as when its parent ignores them; every other
  // signal starts with its default action.
  std::vector<int> ignoredSignals{};
};

// What a batch run gave.
struct BatchResult {
  // How the program ended.
  ExitStatus status;
  // Standard output, and standard error interleaved as written unless it was split.
  std::string output;
  // Standard error, when it was split.
  std::string error;
  // Whether the program was killed for running past the timeout.
  bool timedOut = false;
  // Why the program could not be started; empty when it was.
  std::string startError;
};

// Runs path without a shell, stdin and stdout as options say, and waits for it to end.
BatchResult RunBatch(const std::string& path, const BatchOptions& options = {});

}  // namespace qx::test
