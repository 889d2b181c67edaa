#include "qxcmd/redirection_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qx {
namespace {

// A link at the name is never followed, and a pipe or a device never makes the open wait;
// what is opened all the same is looked at before anything is written to it.
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

bool RedirectionTarget::Open(const std::string& name, bool append) {
  if (name.empty()) return false;
  int fd;
  if (append) {
    // Whether the file is new decides what a failed listing takes back: a new file goes
    // whole, an older one only loses what this listing appended.
    fd = ::open(name.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    removeOnDiscard_ = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), kOpenFlags | O_APPEND);
  } else {
    // O_TRUNC leaves pipes and devices alone, and those are refused below untouched.
    fd = ::open(name.c_str(), kOpenFlags | O_CREAT | O_TRUNC, 0666);
    removeOnDiscard_ = true;
  }
  if (fd < 0) return false;
  UniqueFd opened(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  fd_ = std::move(opened);
  name_ = name;
  lengthBefore_ = removeOnDiscard_ ? 0 : status.st_size;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

int RedirectionTarget::Close() {
  const int fd = fd_.Release();
  // After close the descriptor is gone whatever it answers, so it is not retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

void RedirectionTarget::Discard() {
  if (name_.empty()) return;
  if (StillAtItsName()) {
    if (removeOnDiscard_) {
      ::unlink(name_.c_str());
    } else {
      // A close that failed has given up the descriptor; the file is opened again to be cut.
      if (!fd_.Valid()) {
        UniqueFd again(::open(name_.c_str(), kOpenFlags));
        struct stat status {};
        if (again.Valid() && ::fstat(again.Get(), &status) == 0 && status.st_dev == device_ &&
            status.st_ino == inode_) {
          fd_ = std::move(again);
        }
      }
      // A cut that fails leaves nothing more to do: the message about the listing is given.
      if (fd_.Valid()) (void)!::ftruncate(fd_.Get(), lengthBefore_);
    }
  }
  fd_.Reset();
  name_.clear();
}

bool RedirectionTarget::StillAtItsName() const {
  struct stat status {};
  return ::lstat(name_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == device_ && status.st_ino == inode_;
}

}  // namespace qx
