#include "platform/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "base/unique_fd.h"
#include "platform/host_error.h"
#include "platform/host_path.h"

extern char** environ;

namespace qx {
namespace {

// The start of a child whose standard input is /dev/null and whose standard output and
// standard error share one pipe, so that it can never take the dialogue's typed-ahead keys.
pid_t SpawnInterpreter(const std::string& path, std::string_view command, int outputFd,
                       int unusedFd, const CallSite& site) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outputFd);
  posix_spawn_file_actions_addclose(&actions, unusedFd);
  std::string commandText(command);
  std::string switchText = "/C";
  std::string pathText = path;
  char* argv[] = {pathText.data(), switchText.data(), commandText.data(), nullptr};
  // The program ignores SIGPIPE for itself; the interpreter starts with the default action.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOMEM || error == EAGAIN) RaiseFailure(kOutOfMemory, site);
  if (error != 0) RaiseFailure(kIllegalFunctionCall, site);
  return pid;
}

// Shows the interpreter's messages as a console would: CR LF, CR and LF each end a line.
void ShowOutput(Screen& screen, std::string_view bytes, bool& afterCr) {
  for (char c : bytes) {
    if (c == '\n') {
      if (!afterCr) screen.NewLine();
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    if (afterCr) {
      screen.NewLine();
    } else {
      screen.WriteChar(static_cast<uint8_t>(c));
    }
  }
}

void WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Splits a name at its last "." into the name part and the extension part.
std::pair<std::string_view, std::string_view> SplitName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool MatchesPart(std::string_view pattern, std::string_view part) {
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;  // any one character, or none past the end
    if (i >= part.size() || Upper(pattern[i]) != Upper(part[i])) return false;
  }
  // A "?" past the end of the part matched nothing; the part must not be longer.
  return part.size() <= i;
}

// Every regular, visible entry of directory, in byte order of the names.
std::vector<std::string> RegularFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat info;
    if (lstat(JoinPath(directory, name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      names.push_back(std::move(name));
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The file name after the first ">" of command when that starts a "> name" redirection into
// the current directory; empty for none, for ">>", and for a name with a directory part.
std::string_view ReplacedTarget(std::string_view command) {
  size_t arrow = command.find('>');
  if (arrow == std::string_view::npos) return {};
  std::string_view rest = command.substr(arrow + 1);
  if (rest.starts_with('>')) return {};
  size_t first = rest.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  rest = rest.substr(first, rest.find_last_not_of(" \t") - first + 1);
  if (rest == "." || rest == ".." || rest.find_first_of("/\\") != std::string_view::npos) return {};
  return rest;
}

// Unlinks the regular file name of the current directory; anything else there is a refused
// access and stays as it is, never followed.
void RemoveScratchEntry(const std::string& name, const CallSite& site) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode)) RaiseFailure(kPathFileAccessError, site);
  if (unlink(name.c_str()) != 0 && errno != ENOENT) {
    RaiseHostError(errno, kPathFileAccessError, site);
  }
}

// Removes what a "> name" redirection of command would otherwise empty in place, so that the
// interpreter always creates the file afresh: the entry of exactly that name and, when the name
// holds letters, every entry equal to it but for case, which a reader might find instead of
// the fresh one. A hard link thus only loses this name; a link, a pipe, a device or a folder
// at the name is failure 75, since the listing would be written or read through it.
void RemoveStaleTarget(std::string_view command, const CallSite& site) {
  const std::string target(ReplacedTarget(command));
  if (target.empty()) return;
  const bool holdsLetters = std::any_of(target.begin(), target.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (!holdsLetters) {
    RemoveScratchEntry(target, site);
    return;
  }
  std::vector<std::string> stale;
  if (DIR* dir = opendir(".")) {
    while (const dirent* entry = readdir(dir)) {
      if (EqualIgnoringCase(entry->d_name, target)) stale.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  for (const std::string& name : stale)
    RemoveScratchEntry(name, site);
}

}  // namespace

std::string CommandInterpreterPath() {
  if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr) return comspec;
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "qxcmd";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "qxcmd";
}

void RunCommand(Console& console, std::string_view command, const CallSite& site) {
  RemoveStaleTarget(command, site);
  console.Present();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) RaiseHostError(errno, kOutOfMemory, site);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  pid_t pid =
      SpawnInterpreter(CommandInterpreterPath(), command, writeEnd.Get(), readEnd.Get(), site);
  writeEnd.Reset();
  Screen& screen = console.GetScreen();
  bool afterCr = false;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ShowOutput(screen, std::string_view(buffer, static_cast<size_t>(got)), afterCr);
  }
  WaitForChild(pid);
  // The interpreter's messages leave the position inside the text window; one that was
  // below it starts a new line there.
  if (screen.Row() > screen.Bottom()) screen.NewLine();
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  auto [patternBase, patternExtension] = SplitName(pattern);
  auto [nameBase, nameExtension] = SplitName(name);
  return MatchesPart(patternBase, nameBase) && MatchesPart(patternExtension, nameExtension);
}

void DeleteMatching(FileChannels& files, std::string_view pattern, const CallSite& site) {
  ResolvedName resolved = ResolveName(pattern, true, site);
  bool matched = false;
  for (const std::string& name : RegularFiles(resolved.directory)) {
    if (!MatchesPattern(resolved.entry, name)) continue;
    matched = true;
    std::string path = JoinPath(resolved.directory, name);
    if (files.IsOpen(path)) RaiseFailure(kFileAlreadyOpen, site);
    if (unlink(path.c_str()) != 0) RaiseHostError(errno, kFileNotFound, site);
  }
  if (!matched) RaiseFailure(kFileNotFound, site);
}

}  // namespace qx
