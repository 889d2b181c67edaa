#include "platform/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/termination.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/builtin_interpreter.h"
#include "platform/file_pattern.h"
#include "platform/host_error.h"
#include "platform/host_path.h"
#include "platform/interpreter_output.h"
#include "platform/memory_listing.h"
#include "qxcmd/command_line.h"
#include "qxcmd/parsed_command.h"

extern char** environ;

namespace qx {
namespace {

// How long an interpreter told to end (SIGTERM) has before it is killed.
constexpr int kEndGraceMs = 400;

// Without a process descriptor, how often the wait looks whether the interpreter has exited.
constexpr int kExitPollMs = 10;

// Whether an interpreter started by this process has been given a listing to write into a
// file of the disk. Until then no listing file on the disk is the program's own, and the
// deletions need not read the working folder for them.
bool& ListingWrittenToDisk() {
  static bool written = false;
  return written;
}

// The environment of an interpreter: this program's, with the variable that asks a qxcmd to
// end when this process does (see qxcmd(1)), naming this process.
std::vector<std::string> InterpreterEnvironment() {
  const std::string prefix = std::string(kParentPidVariable) + "=";
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(prefix)) continue;
    variables.emplace_back(*entry);
  }
  variables.push_back(prefix + std::to_string(getpid()));
  return variables;
}

// The start of a child whose standard input is /dev/null and whose standard output and
// standard error share one pipe, so that it can never take the dialogue's typed-ahead keys.
// It leads a process group of its own, so that ending it also ends whatever it started.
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
  std::vector<std::string> variables = InterpreterEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The program ignores SIGPIPE and SIGXFSZ for itself; the interpreter starts with the
  // default actions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOMEM || error == EAGAIN) RaiseFailure(kOutOfMemory, site);
  if (error != 0) RaiseFailure(kIllegalFunctionCall, site);
  return pid;
}

void WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Whether the child has exited; it is reaped then, and its wait status goes to `status`.
bool Reaped(pid_t pid, int& status) {
  pid_t got;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == pid || (got < 0 && errno == ECHILD);
}

// A descriptor that becomes readable when the child exits, or none on a host without them;
// the wait then looks at the child every few milliseconds instead.
UniqueFd OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

// Waits up to timeoutMs for the child to exit and reaps it; whether it did.
bool ReapWithin(pid_t pid, int processFd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    if (Reaped(pid, status)) return true;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd exited{processFd, POLLIN, 0};
    poll(&exited, processFd >= 0 ? 1 : 0,
         static_cast<int>(processFd >= 0 ? left : std::min<long long>(left, kExitPollMs)));
  }
}

// Ends the interpreter's process group the way a user would ask it to, and kills what is left
// of it when the interpreter does not listen or has left children behind.
void EndInterpreter(pid_t pid, int processFd) {
  kill(-pid, SIGTERM);
  const bool reaped = ReapWithin(pid, processFd, kEndGraceMs);
  kill(-pid, SIGKILL);
  if (!reaped) WaitForChild(pid);
}

// Shows what the pipe holds now, without waiting for more; false once no writer is left.
bool ShowPendingOutput(int fd, Screen& screen, bool& afterCr) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      ShowOutput(screen, std::string_view(buffer, static_cast<size_t>(got)), afterCr);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Shows the interpreter's output until the interpreter has exited, then what it left in the
// pipe. The exit decides, not the pipe's end: a child the interpreter left running may hold
// the pipe open long after. A termination signal ends the interpreter, then the run, so its
// listing, whole or not, is never read. Gives the interpreter's wait status.
int WaitForInterpreter(pid_t pid, int outputFd, Screen& screen) {
  UniqueFd processFd = OpenProcessFd(pid);
  bool outputOpen = true;
  bool afterCr = false;
  int status = 0;
  for (;;) {
    if (PendingTerminationSignal() != 0) {
      EndInterpreter(pid, processFd.Get());
      CheckTerminationSignal();
    }
    // The slots: output, the process, the wake-up; a slot without a descriptor is skipped.
    pollfd fds[3] = {{outputOpen ? outputFd : -1, POLLIN, 0},
                     {processFd.Get(), POLLIN, 0},
                     {WakeFd(), POLLIN, 0}};
    poll(fds, 3, processFd.Valid() ? -1 : kExitPollMs);
    if (fds[2].revents != 0) DrainWakeFd();
    if (outputOpen && fds[0].revents != 0) {
      outputOpen = ShowPendingOutput(outputFd, screen, afterCr);
    }
    if ((!processFd.Valid() || fds[1].revents != 0) && Reaped(pid, status)) break;
  }
  if (outputOpen) ShowPendingOutput(outputFd, screen, afterCr);
  // A signal that came as the interpreter exited still ends the run before the listing is read.
  CheckTerminationSignal();
  return status;
}

// Whether path names a regular file, not through a link.
bool IsRegularEntry(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every regular, visible entry of directory whose name passes matches, in byte order of the
// names. Only the matches are looked at, so unrelated files in the directory cost little.
std::vector<std::string> MatchingRegularFiles(
    const std::string& directory, const std::function<bool(std::string_view)>& matches) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !matches(name)) continue;
    if (IsRegularEntry(JoinPath(directory, name))) names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The file name of command's "> name" redirection into the current directory, as the
// interpreter takes the command apart; empty for none, for ">>", and for a name with a
// directory part.
std::string ReplacedTarget(std::string_view command) {
  ParsedCommand parsed = ParseCommand(command);
  const std::string& target = parsed.target;
  if (parsed.redirection != Redirection::kReplace || target == "." || target == ".." ||
      target.find_first_of("/\\") != std::string::npos) {
    return {};
  }
  return target;
}

// Unlinks the regular file name of the current directory; anything else there is a refused
// access and stays as it is, never followed.
void RemoveScratchEntry(const std::string& name, const CallSite& site) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode)) RaiseFailure(kPathFileAccessError, site);
  // The catalog itself, linked to this name, is never emptied for a listing.
  if (IsOpenForOutput(name)) RaiseFailure(kFileAlreadyOpen, site);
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
  const std::string target = ReplacedTarget(command);
  if (target.empty()) return;
  const bool holdsLetters = std::any_of(target.begin(), target.end(), [](char c) {
    return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z';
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

void RunCommand(Console& console, FileChannels& files, DriveSession& session,
                std::string_view command, const CallSite& site) {
  if (session.RunsCommandsBuiltIn()) {
    return RunBuiltInCommand(console, files, session, command, site);
  }
  for (;;) {
    // After Fail no listing is made, and no older one of its name may stand in for it.
    if (!session.ConfirmDisk(console, command, site)) return RemoveStaleTarget(command, site);
    RunCommandThrough(console, std::getenv("COMSPEC"), command, site);
    // A volume changed while the interpreter listed the drive may have given it a listing of
    // either; that is asked about as a change before the command, and Retry lists again.
    if (session.HoldsTheDisk(command, site)) return;
  }
}

void RunCommandThrough(Console& console, const std::string& interpreterPath,
                       std::string_view command, const CallSite& site) {
  if (interpreterPath.empty()) RaiseFailure(kIllegalFunctionCall, site);
  RemoveStaleTarget(command, site);
  ListingWrittenToDisk() = true;
  console.Present();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) RaiseHostError(errno, kOutOfMemory, site);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  // Only the program's own end reads without blocking; the other is the interpreter's output.
  fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK);
  pid_t pid = SpawnInterpreter(interpreterPath, command, writeEnd.Get(), readEnd.Get(), site);
  writeEnd.Reset();
  Screen& screen = console.GetScreen();
  // An interpreter ended by a signal (a file size limit, the kernel's out-of-memory killer)
  // stopped part way: what it wrote is no listing, so the target goes, and the reader finds
  // none.
  if (WIFSIGNALED(WaitForInterpreter(pid, readEnd.Get(), screen))) {
    const std::string target = ReplacedTarget(command);
    if (!target.empty()) RemoveScratchEntry(target, site);
  }
  // The interpreter's messages leave the position inside the text window; one that was
  // below it starts a new line there.
  if (screen.Row() > screen.Bottom()) screen.NewLine();
}

void DeleteMatching(FileChannels& files, std::string_view pattern, const CallSite& site) {
  // The match is blind to case, so the name as given serves as well as the spelling on the
  // disk: only the directory is looked up.
  const NameParts parsed = ParseName(pattern, true, site);
  ResolvedName resolved{DirectoryOf(parsed, site), parsed.last, false, parsed.isPattern};
  bool matched = DeleteMatchingMemoryListings(files, resolved, site);
  auto matches = [&resolved](std::string_view name) {
    return MatchesPattern(resolved.entry, name);
  };
  std::vector<std::string> onDisk;
  if (ListingWrittenToDisk() || resolved.isPattern) {
    onDisk = MatchingRegularFiles(resolved.directory, matches);
  } else if (IsRegularEntry(resolved.CanonicalPath())) {
    // Only a file of exactly the name can be there of the program's, from an earlier run;
    // other spellings go in the clean-up at the end of the run.
    onDisk.push_back(resolved.entry);
  }
  for (const std::string& name : onDisk) {
    matched = true;
    std::string path = JoinPath(resolved.directory, name);
    if (files.IsOpen(path)) RaiseFailure(kFileAlreadyOpen, site);
    if (unlink(path.c_str()) != 0) RaiseHostError(errno, kFileNotFound, site);
  }
  if (!matched) RaiseFailure(kFileNotFound, site);
}

void DeleteScratchFiles(FileChannels& files, ScratchNameTest isScratch, const CallSite& site) {
  const std::string directory = ResolveName("*", true, site).directory;
  DeleteMemoryListingsWhere(files, directory, isScratch, site);
  // Scratch files on the disk can only be left by an earlier run: the clean-up at the end of
  // this one takes them.
  if (!ListingWrittenToDisk()) return;
  for (const std::string& name : MatchingRegularFiles(directory, isScratch)) {
    std::string path = JoinPath(directory, name);
    if (files.IsOpen(path) || IsOpenForOutput(path)) RaiseFailure(kFileAlreadyOpen, site);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseHostError(errno, kFileNotFound, site);
  }
}

void RemoveScratchFiles(ScratchNameTest isScratch) {
  // Without a listing written to the disk this run has left nothing there to clean up.
  if (!ListingWrittenToDisk()) return;
  for (const std::string& name : MatchingRegularFiles(".", isScratch)) {
    if (!IsOpenForOutput(name)) unlink(name.c_str());
  }
}

}  // namespace qx
