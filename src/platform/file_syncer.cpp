#include "platform/file_syncer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/thread_signals.h"

namespace qx {

int SyncFileAndFolderError(int handle, const std::string& path) {
  if (fsync(handle) != 0 && errno != EINVAL) return errno;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return 0;
  std::string folder(resolved);
  const size_t slash = folder.rfind('/');
  folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  const int synced = fsync(folderFd);
  const int error = errno;
  close(folderFd);
  return synced != 0 && error != EINVAL ? error : 0;
}

FileSyncer::~FileSyncer() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool FileSyncer::Start() {
  if (thread_.joinable()) return true;
  try {
    const ThreadSignalMask mask;
    thread_ = std::thread([this] { Run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool FileSyncer::WriteBack(off_t bytes) {
  if (!Start()) return false;
  {
    const std::lock_guard lock(mutex_);
    writeBackAsked_ = std::max(writeBackAsked_, bytes);
  }
  changed_.notify_all();
  return true;
}

bool FileSyncer::SyncWhole() {
  if (!Start()) return false;
  {
    const std::lock_guard lock(mutex_);
    wholeAsked_ = true;
  }
  changed_.notify_all();
  return true;
}

int FileSyncer::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !wholeAsked_ && writtenBack_ >= writeBackAsked_; });
  const int error = writeBackError_ != 0 ? writeBackError_ : wholeError_;
  writeBackError_ = 0;
  wholeError_ = 0;
  return error;
}

void FileSyncer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || wholeAsked_ || writeBackAsked_ > writtenBack_; });
    if (writeBackAsked_ > writtenBack_) {
      // The data so far, and what the file needs to find it, go to the disk here, so that
      // the sync at the disk's end has little left to write and commit: the disk takes it
      // while the walk goes on. A failure is kept: the host reports it only once.
      const off_t to = writeBackAsked_;
      lock.unlock();
      const int error = fdatasync(handle_) != 0 && errno != EINVAL ? errno : 0;
      lock.lock();
      if (error != 0 && writeBackError_ == 0) writeBackError_ = error;
      writtenBack_ = to;
    } else if (wholeAsked_) {
      lock.unlock();
      const int error = SyncFileAndFolderError(handle_, path_);
      lock.lock();
      // A failure stays until it is told: the host reports it only once, and a later sync of
      // the file succeeds.
      if (wholeError_ == 0) wholeError_ = error;
      wholeAsked_ = false;
    } else {
      return;
    }
    changed_.notify_all();
  }
}

}  // namespace qx
