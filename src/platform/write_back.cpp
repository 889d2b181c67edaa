#include "platform/write_back.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/thread_signals.h"

namespace qx {

WriteBack::~WriteBack() {
  Finish();
}

void WriteBack::Written(size_t bytes) {
  unflushed_ += bytes;
  if (unflushed_ < kStretchBytes || threadFailed_) return;
  unflushed_ = 0;
  if (!thread_.joinable()) {
    // The run's signals stay with its own thread, whose waits look for them.
    const ThreadSignalMask mask;
    try {
      thread_ = std::thread(&WriteBack::Run, this);
    } catch (const std::system_error&) {
      threadFailed_ = true;
      return;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

int WriteBack::Finish() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  return error_;
}

void WriteBack::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    // Only the data and what finds it: the close's sync makes the rest durable.
    const int flushed = ::fdatasync(handle_);
    const int error = errno;
    lock.lock();
    // A file that cannot be flushed (EINVAL) has nothing to make durable.
    if (flushed != 0 && error != EINVAL && error_ == 0) error_ = error;
  }
}

}  // namespace qx
