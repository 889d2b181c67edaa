#include "terminal/arrival_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/thread_signals.h"

namespace qx {

namespace {

// A pipe whose ends are not inherited by the commands the run starts.
bool OpenPipe(UniqueFd (&ends)[2], int flags) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | flags) != 0) return false;
  ends[0].Reset(fds[0]);
  ends[1].Reset(fds[1]);
  return true;
}

}  // namespace

ArrivalReader::ArrivalReader(int fd) : fd_(fd) {
  if (!OpenPipe(ready_, O_NONBLOCK) || !OpenPipe(stop_, 0)) return;
  // SIGTTIN stays with the thread, so that a read while the run is in the background stops the
  // process as it always has; a thread that blocked it would get a read error instead, taken
  // as the end of the input.
  const ThreadSignalMask mask;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Started says so, and the caller reads fd itself.
  }
}

ArrivalReader::~ArrivalReader() {
  if (!thread_.joinable()) return;
  const char stop = 0;
  [[maybe_unused]] ssize_t ignored = write(stop_[1].Get(), &stop, 1);
  thread_.join();
}

void ArrivalReader::Signal() {
  // A full pipe already says that something arrived.
  const char note = 0;
  [[maybe_unused]] ssize_t ignored = write(ready_[1].Get(), &note, 1);
}

void ArrivalReader::Run() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0].Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    const auto when = std::chrono::steady_clock::now();
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the end of the input, a hang-up or a read error
    {
      std::lock_guard<std::mutex> lock(mutex_);
      arrived_.push_back({std::string(buffer, static_cast<size_t>(got)), when});
    }
    Signal();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  Signal();
}

bool ArrivalReader::Take(std::deque<Arrival>& arrivals) {
  // The notes are drained before the reads are taken, so a read that arrives in between
  // leaves a note behind and wakes the next wait.
  char notes[256];
  while (read(ready_[0].Get(), notes, sizeof notes) > 0) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (Arrival& arrival : arrived_)
    arrivals.push_back(std::move(arrival));
  arrived_.clear();
  return !ended_;
}

}  // namespace qx
