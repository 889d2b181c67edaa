// Reads a terminal's input on a thread of its own, so that every read is stamped with the
// time its bytes arrived, also while the program is busy (listing a disk, writing the
// catalog) and looks at its keys only later. The times tell a control sequence, whose bytes
// come together, from keys typed one after another.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace qx {

// The bytes of one read and when they arrived.
struct Arrival {
  std::string bytes;                           // never empty
  std::chrono::steady_clock::time_point when;  // when the read returned them
};

// Keeps reading one descriptor, which it does not own, until destroyed or the input ends.
class ArrivalReader {
 public:
  // Starts the thread on fd; it takes no signals but the stop on a background read.
  explicit ArrivalReader(int fd);
  // Stops the thread; bytes it had not read stay for whatever reads fd next.
  ~ArrivalReader();
  ArrivalReader(const ArrivalReader&) = delete;
  ArrivalReader& operator=(const ArrivalReader&) = delete;

  // A descriptor that becomes readable when reads have arrived or the input has ended; poll
  // it, then Take.
  int ReadyFd() const { return ready_[0].Get(); }
  // Whether the thread runs; when it could not be started, the caller reads fd itself.
  bool Started() const { return thread_.joinable(); }
  // Moves the reads that have arrived, oldest first, into arrivals; returns false when no
  // more will come, the input having ended (a hang-up, a read error, the end of a pipe).
  bool Take(std::deque<Arrival>& arrivals);

 private:
  void Run();
  void Signal();

  int fd_;
  UniqueFd ready_[2];  // written by the thread for each arrival, drained by Take
  UniqueFd stop_[2];   // written by the destructor to end the thread
  std::mutex mutex_;
  std::deque<Arrival> arrived_;  // guarded by mutex_
  bool ended_ = false;           // guarded by mutex_
  std::thread thread_;
};

}  // namespace qx
