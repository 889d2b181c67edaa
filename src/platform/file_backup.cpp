#include "platform/file_backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/unique_fd.h"
#include "platform/host_error.h"
#include "platform/host_path.h"

namespace qx {
namespace {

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

}  // namespace

void KeepPreviousVersion(std::string_view name, std::string_view backupName, const CallSite& site) {
  ResolvedName resolved = ResolveName(name, false, site);
  if (!resolved.exists) return;
  std::string file = RealFileOf(resolved.CanonicalPath());
  struct stat status {};
  if (file.empty() || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // A run that has the file open for output holds its lock; its catalog must not be moved
  // away under it. The lock is held until the rename is done.
  UniqueFd held(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (held.Valid() && ::flock(held.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    RaiseHostError(EWOULDBLOCK, kPermissionDenied, site);
  }
  if (::rename(file.c_str(), BackupPathIn(FolderOf(file), backupName).c_str()) != 0) {
    RaiseHostError(errno, kPathFileAccessError, site);
  }
  // The name is taken again at once by an empty file of the same mode: the open for output
  // then finds this very name (not another spelling of it) and, through a link, a file that
  // exists, since no file is ever created through a link to nothing.
  UniqueFd fresh(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        status.st_mode & 07777));
  if (!fresh.Valid()) RaiseHostError(errno, kPathFileAccessError, site);
}

}  // namespace qx
