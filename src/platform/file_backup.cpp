#include "platform/file_backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/write_all.h"
#include "platform/host_error.h"
#include "platform/host_path.h"

namespace qx {
namespace {

// A line longer than this is taken as cut off: no line that decides is so long.
constexpr size_t kLongestLookedAtLine = 4096;

// The folder part of an absolute path ("/" for a file in the root).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The file a path names, with its links followed; empty when it does not exist.
std::string RealFileOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The name the backup takes in folder: an existing entry that equals backupName without
// regard to case keeps its spelling, so one folder never gathers two backups.
std::string BackupPathIn(const std::string& folder, std::string_view backupName) {
  std::string existing = FindEntryIgnoringCase(folder, backupName);
  return JoinPath(folder, existing.empty() ? backupName : std::string_view(existing));
}

// Takes the lock that one run at a time holds on the folder of its catalog; a folder that
// cannot be opened or locked at all is no conflict, only a lock held elsewhere is.
UniqueFd LockFolder(const std::string& folder, const CallSite& site) {
  UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.Valid() && ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    RaiseHostError(EWOULDBLOCK, kPermissionDenied, site);
  }
  return lock;
}

// Raises the host's failure unless this process may write path.
void RequireWritable(const std::string& path, const CallSite& site) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseHostError(errno, kPathFileAccessError, site);
  }
}

// Whether showsWorth keeps the file read from fd, fed its whole lines; a file that cannot be
// read is kept, since nothing shows that it may go.
bool ShowsWorth(int fd, const std::function<bool(std::string_view)>& showsWorth) {
  char buffer[1 << 16];
  std::string line;
  bool overlong = false;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return true;
    if (got == 0) return false;  // a last line without its line end is not a whole line
    const char* next = buffer;
    const char* end = buffer + got;
    while (next < end) {
      const char* lineEnd = static_cast<const char*>(std::memchr(next, '\n', end - next));
      const char* stop = lineEnd != nullptr ? lineEnd : end;
      const size_t room = kLongestLookedAtLine - line.size();
      const size_t length = static_cast<size_t>(stop - next);
      if (length > room) overlong = true;
      line.append(next, std::min(length, room));
      next = stop;
      if (lineEnd == nullptr) break;
      ++next;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!overlong && showsWorth(line)) return true;
      line.clear();
      overlong = false;
    }
  }
}

// Raises failure 58 unless the entry at backupPath is absent or a regular file that
// mayBeReplaced accepts; a link there is never followed.
void RequireReplaceableBackup(const std::string& backupPath,
                              const std::function<bool(std::string_view)>& mayBeReplaced,
                              const CallSite& site) {
  struct stat status {};
  if (::lstat(backupPath.c_str(), &status) != 0 && errno == ENOENT) return;
  UniqueFd backup(
      ::open(backupPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!backup.Valid() || ::fstat(backup.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    RaiseFailure(kFileAlreadyExists, site);
  }
  char head[kBackupHeadBytes];
  size_t have = 0;
  while (have < sizeof head) {
    ssize_t got = ::read(backup.Get(), head + have, sizeof head - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  if (!mayBeReplaced(std::string_view(head, have))) RaiseFailure(kFileAlreadyExists, site);
}

// Puts a copy of the file read from `from` at backupPath with `mode`: written and made durable
// under a name of its own beside it first, so that the older backup is replaced only by a whole
// copy; the scratch name goes again whatever fails.
void CopyAsBackup(int from, const std::string& backupPath, mode_t mode, const CallSite& site) {
  std::string scratch = backupPath + ".XXXXXX";
  UniqueFd copy(::mkostemp(scratch.data(), O_CLOEXEC));
  if (!copy.Valid()) RaiseHostError(errno, kPathFileAccessError, site);
  int error = ::fchmod(copy.Get(), mode & 07777) == 0 ? 0 : errno;
  char buffer[1 << 16];
  for (off_t at = 0; error == 0;) {
    const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    error = WriteAll(copy.Get(), std::string_view(buffer, static_cast<size_t>(got)));
    at += got;
  }
  if (error == 0 && ::fsync(copy.Get()) != 0) error = errno;
  if (error == 0 && ::rename(scratch.c_str(), backupPath.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(scratch.c_str());
    RaiseHostError(error, kPathFileAccessError, site);
  }
}

// Makes the folder's new entries durable, so that the renamed backup and the new name survive
// a crash as they are.
void SyncFolder(const std::string& folder, const CallSite& site) {
  UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.Valid() && ::fsync(handle.Get()) != 0 && errno != EINVAL) {
    RaiseHostError(errno, kDeviceIoError, site);
  }
}

}  // namespace

UniqueFd KeepPreviousVersion(const ResolvedName& resolved, std::string_view backupName,
                             const BackupRules& rules, const CallSite& site) {
  std::string file = resolved.exists ? RealFileOf(resolved.CanonicalPath()) : std::string();
  const std::string folder = FolderOf(file.empty() ? resolved.CanonicalPath() : file);
  struct stat status {};
  const bool regular =
      !file.empty() && ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  // A device such as /dev/null is shared by nature: its folder is not the catalog's.
  if (!file.empty() && !regular) return UniqueFd();
  UniqueFd folderLock = LockFolder(folder, site);
  if (!regular) return folderLock;
  // The new catalog must be possible before the old one is touched.
  RequireWritable(folder, site);
  RequireWritable(file, site);
  // A run that has the file open for output holds its lock; its catalog must not be moved
  // away under it. The lock is held until the rename is done.
  UniqueFd held(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (held.Valid() && ::flock(held.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    RaiseHostError(EWOULDBLOCK, kPermissionDenied, site);
  }
  // A file that holds nothing worth keeping is simply replaced, and the backup stays: two
  // failed runs in a row must not put the first one's empty catalog over it. Its name goes
  // rather than its content, so that a second name of the file (a hard link) keeps it.
  const bool worthKeeping = !held.Valid() || ShowsWorth(held.Get(), rules.showsWorth);
  if (rules.keepsTheFile) {
    if (!worthKeeping) return folderLock;
    if (!held.Valid()) RaiseFailure(kPathFileAccessError, site);
    const std::string backupPath = BackupPathIn(folder, backupName);
    RequireReplaceableBackup(backupPath, rules.mayBeReplaced, site);
    CopyAsBackup(held.Get(), backupPath, status.st_mode, site);
    SyncFolder(folder, site);
    return folderLock;
  }
  if (!worthKeeping) {
    if (::unlink(file.c_str()) != 0) RaiseHostError(errno, kPathFileAccessError, site);
  } else {
    const std::string backupPath = BackupPathIn(folder, backupName);
    RequireReplaceableBackup(backupPath, rules.mayBeReplaced, site);
    if (::rename(file.c_str(), backupPath.c_str()) != 0) {
      RaiseHostError(errno, kPathFileAccessError, site);
    }
  }
  // The name is taken again at once by an empty file of the same mode: the open for output
  // then finds this very name (not another spelling of it) and, through a link, a file that
  // exists, since no file is ever created through a link to nothing.
  UniqueFd fresh(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        status.st_mode & 07777));
  if (!fresh.Valid()) RaiseHostError(errno, kPathFileAccessError, site);
  SyncFolder(folder, site);
  return folderLock;
}

}  // namespace qx
