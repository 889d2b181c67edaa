#include "support/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "base/write_all.h"

extern char** environ;

namespace qx::test {
namespace {

using Clock = std::chrono::steady_clock;

// Writes input to fd and closes it. SIGPIPE is blocked in this thread only, so a program that
// ends without reading everything gives EPIPE here; the pending signal dies with the thread.
void FeedInput(UniqueFd fd, std::string input) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
  WriteAll(fd.Get(), input);
}

// The two ends of a new pipe, both closed on exec; false when there is none.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// Reads the captured pipes into their texts until both are at their end or the deadline has
// passed.
void Drain(UniqueFd& output, std::string& outputText, UniqueFd& error, std::string& errorText,
           Clock::time_point deadline) {
  char buffer[4096];
  while (output.Valid() || error.Valid()) {
    pollfd ready[2] = {{output.Get(), POLLIN, 0}, {error.Get(), POLLIN, 0}};
    int left = MillisLeft(deadline);
    if (left == 0) return;
    int rc = ::poll(ready, 2, left);
    if (rc < 0 && errno != EINTR) return;
    for (int i = 0; rc > 0 && i < 2; ++i) {
      if (ready[i].revents == 0) continue;
      UniqueFd& fd = i == 0 ? output : error;
      ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.Reset();
      } else {
        (i == 0 ? outputText : errorText).append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

// Waits for pid until the deadline, then kills it; tells how it ended and whether it was killed.
ExitStatus ReapBefore(pid_t pid, Clock::time_point deadline, bool& timedOut) {
  while (MillisLeft(deadline) > 0) {
    if (std::optional<ExitStatus> status = ReapIfEnded(pid)) return *status;
    ::poll(nullptr, 0, 5);
  }
  ::kill(pid, SIGKILL);
  timedOut = true;
  return WaitForChild(pid);
}

// The pipes between a batch run and its program: the test's ends and the program's.
struct ChildStreams {
  UniqueFd inputRead, inputWrite, outputRead, outputWrite, errorRead, errorWrite;

  // Makes the pipes that options ask for; false when the system has none to give.
  bool Open(const BatchOptions& options) {
    if (options.inputFile.empty() && !MakePipe(inputRead, inputWrite)) return false;
    if (options.outputTo != OutputTo::kFile && !MakePipe(outputRead, outputWrite)) return false;
    if (options.splitError && !MakePipe(errorRead, errorWrite)) return false;
    // The program then writes into a pipe that no one reads any more.
    if (options.outputTo == OutputTo::kClosedPipe) outputRead.Reset();
    return true;
  }

  // Puts the program's standard descriptors where options say, and its working directory.
  void AddActions(posix_spawn_file_actions_t* actions, const BatchOptions& options) const {
    if (inputRead.Valid()) {
      posix_spawn_file_actions_adddup2(actions, inputRead.Get(), 0);
    } else {
      posix_spawn_file_actions_addopen(actions, 0, options.inputFile.c_str(), O_RDONLY, 0);
    }
    if (outputWrite.Valid()) {
      posix_spawn_file_actions_adddup2(actions, outputWrite.Get(), 1);
    } else {
      posix_spawn_file_actions_addopen(actions, 1, options.outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(actions, errorWrite.Valid() ? errorWrite.Get() : 1, 2);
    if (!options.workDir.empty()) {
      posix_spawn_file_actions_addchdir_np(actions, options.workDir.c_str());
    }
  }

  // Closes the program's ends once it has its own copies.
  void CloseChildEnds() {
    inputRead.Reset();
    outputWrite.Reset();
    errorWrite.Reset();
  }
};

// Ignores signals in this process while it lives, so that a program spawned meanwhile starts
// with them ignored, and gives them their earlier actions back at the end.
class IgnoredSignals {
 public:
  explicit IgnoredSignals(const std::vector<int>& signals) {
    for (int signal : signals) {
      struct sigaction ignore {};
      struct sigaction before {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(signal, &ignore, &before);
      saved_.emplace_back(signal, before);
    }
  }
  ~IgnoredSignals() {
    for (const auto& [signal, before] : saved_)
      ::sigaction(signal, &before, nullptr);
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

// Starts path with options' arguments and environment on streams, with no signal blocked
// and each at its default action but for options.ignoredSignals; the posix_spawn result.
int Spawn(const std::string& path, const BatchOptions& options, ChildStreams& streams, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  streams.AddActions(&actions, options);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  for (int signal : options.ignoredSignals)
    sigdelset(&defaults, signal);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings = ChildEnvironment(options.env, options.dropped);
  std::vector<char*> argv = PointerList(argStrings);
  std::vector<char*> envp = PointerList(envStrings);
  int rc;
  {
    IgnoredSignals ignored(options.ignoredSignals);
    rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  streams.CloseChildEnds();
  return rc;
}

}  // namespace

std::vector<char*> PointerList(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings)
    list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

ExitStatus DecodeWaitStatus(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {};
}

int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

ExitStatus WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  return DecodeWaitStatus(status);
}

std::optional<ExitStatus> ReapIfEnded(pid_t pid) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid) return std::nullopt;
  return DecodeWaitStatus(status);
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.signal != 0) return out << "killed by signal " << status.signal;
  return out << "exit code " << status.code;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides,
                                          const std::vector<std::string>& dropped) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = text.substr(0, eq);
    bool drop = name == "LINES" || name == "COLUMNS";
    for (const std::string& prefix : dropped)
      drop = drop || name.starts_with(prefix);
    if (!drop) vars[std::string(name)] = std::string(text.substr(eq + 1));
  }
  for (const auto& [name, value] : overrides)
    vars[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : vars)
    result.push_back(name + "=" + value);
  return result;
}

BatchResult RunBatch(const std::string& path, const BatchOptions& options) {
  BatchResult result;
  ChildStreams streams;
  if (!streams.Open(options)) {
    result.startError = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t pid = -1;
  if (int rc = Spawn(path, options, streams, pid); rc != 0) {
    result.startError = path + ": " + std::strerror(rc);
    return result;
  }
  std::thread feeder;
  if (streams.inputWrite.Valid()) {
    feeder = std::thread(FeedInput, std::move(streams.inputWrite), options.input);
  }
  const auto deadline = Clock::now() + options.timeout;
  Drain(streams.outputRead, result.output, streams.errorRead, result.error, deadline);
  result.status = ReapBefore(pid, deadline, result.timedOut);
  if (feeder.joinable()) feeder.join();
  return result;
}

}  // namespace qx::test
