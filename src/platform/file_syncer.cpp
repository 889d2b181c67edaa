/*
 * Runs fsync on an open file, then on its folder, away from the calling thread. SyncWhole raises a
 * flag under the mutex, Run does the sync with the mutex released, and Wait blocks until the flag
 * falls, then takes the stored errno. One condition variable carries requests, stop and
 * completion.
 */
#include "platform/file_syncer.h"

#include <fcntl.h>
#include <unistd.h>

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
  // "/a/b" gives "/a"; "/b" has its slash at 0, where substr would give an empty name, so it gives
  // "/".
  folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  const int synced = fsync(folderFd);
  // Kept before close, which may change errno.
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
  changed_.wait(lock, [this] { return !wholeAsked_; });
  return std::exchange(wholeError_, 0);
}

void FileSyncer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || wholeAsked_; });
    // Tested ahead of the stop, so a request still pending at destruction is carried out before
    // the thread ends.
    if (wholeAsked_) {
      lock.unlock();
      const int error = SyncFileAndFolderError(handle_, path_);
      lock.lock();
      // A failure stays until it is told: the host reports it only once, and a later sync of
      // the file succeeds.
      if (wholeError_ == 0) wholeError_ = error;
      // Lowered only after the sync has returned, so Wait holds the owner back from closing a
      // handle in use.
      wholeAsked_ = false;
    } else {
      return;
    }
    changed_.notify_all();
  }
}

}  // namespace qx
