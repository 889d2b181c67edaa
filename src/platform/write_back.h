// Makes an output file's bytes durable while it is still being written: a thread of its own
// flushes the file each time another stretch of it has been written, so that the sync at its
// close has only the last stretch to wait for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace qx {

// The background flushes of one open file; the file's descriptor stays its owner's.
class WriteBack {
 public:
  // Bytes written between two flushes.
  static constexpr size_t kStretchBytes = 256 * 1024;

  // Flushes the file open on `handle`; no thread runs until a stretch has been written.
  explicit WriteBack(int handle) : handle_(handle) {}
  // Waits for a flush under way and stops the thread.
  ~WriteBack();

  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // Counts bytes that reached the file; a whole stretch since the last flush asks for another.
  void Written(size_t bytes);
  // Waits for a flush under way and stops the thread; the error of the first flush that
  // failed, 0 when none did.
  int Finish();

 private:
  // The thread's loop: one flush for each request, until it is told to stop.
  void Run();

  int handle_;
  size_t unflushed_ = 0;       // bytes written since the last request
  bool threadFailed_ = false;  // no thread could be started: the close's sync does it all
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;  // a flush is asked for
  bool stopping_ = false;
  int error_ = 0;  // the first failure of a flush
  std::thread thread_;
};

}  // namespace qx
