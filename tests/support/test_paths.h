// Where the built programs and the sources are, scratch folders, and batch runs of a program.
#pragma once

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

// The build and source trees are known to the test programs by their compile definitions, so
// these are defined here, in the test program's own translation units.
#if defined(QX_BINARY_DIR) && defined(QX_SOURCE_DIR)
// The qxcat program of this build.
inline std::string QxcatPath() {
  return QX_BINARY_DIR "/src/run/qxcat";
}

// The qxcmd program of this build.
inline std::string QxcmdPath() {
  return QX_BINARY_DIR "/src/qxcmd/qxcmd";
}

// The qxfind program of this build.
inline std::string QxfindPath() {
  return QX_BINARY_DIR "/src/qxfind/qxfind";
}

// The file or folder rel (relative to the source tree's root) of the sources.
inline std::string SourcePath(std::string_view rel) {
  return std::string(QX_SOURCE_DIR "/").append(rel);
}
#endif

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

// Prints status for test failure messages.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// The environment a child gets: the test's own, without LINES and COLUMNS (which would
// override the terminal's size), with overrides set over it.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides);

// A fresh folder under $TMPDIR (or /tmp), removed with all its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path.
  const std::string& Path() const { return path_; }

  // The path of name inside the folder.
  std::string operator/(std::string_view name) const;

  // Writes bytes to the file name inside the folder (creating its parent folders).
  void WriteFile(std::string_view name, std::string_view bytes) const;

  // The bytes of the file name inside the folder; empty if it cannot be read.
  std::string ReadFile(std::string_view name) const;

 private:
  std::string path_;
};

// How a batch run is started.
struct BatchOptions {
  // The program's arguments after its path.
  std::vector<std::string> args;
  // The bytes the program reads on standard input, which ends after them.
  std::string input;
  // The program's working directory; empty keeps the test's own.
  std::string workDir;
  // Variables set over the inherited environment.
  std::map<std::string, std::string> env;
  // How long the program may run before it is killed.
  std::chrono::milliseconds timeout{30000};
};

// What a batch run gave.
struct BatchResult {
  // How the program ended.
  ExitStatus status;
  // Standard output and standard error, interleaved as written.
  std::string output;
  // Whether the program was killed for running past the timeout.
  bool timedOut = false;
  // Why the program could not be started; empty when it was.
  std::string startError;
};

// Runs path without a shell, stdin from options.input, stdout and stderr captured together.
BatchResult RunBatch(const std::string& path, const BatchOptions& options = {});

}  // namespace qx::test
