#include "qxcmd/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "qxcmd/short_name.h"

namespace qx {
namespace {

ListedKind KindOf(const struct stat& status, dev_t driveDevice) {
  if (S_ISREG(status.st_mode)) return ListedKind::kFile;
  if (S_ISDIR(status.st_mode)) {
    return status.st_dev == driveDevice ? ListedKind::kDirectory : ListedKind::kMountPoint;
  }
  if (S_ISLNK(status.st_mode)) return ListedKind::kLink;
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return ListedKind::kDevice;
  if (S_ISFIFO(status.st_mode)) return ListedKind::kPipe;
  if (S_ISSOCK(status.st_mode)) return ListedKind::kSocket;
  return ListedKind::kUnknown;
}

// openat with `flags` that fails with EXDEV instead of crossing a mount point. Where the host
// has no such open (ENOSYS, or EINVAL from a kernel that does not know the flag) or a sandbox
// refuses the call (EPERM), it fails with ENOSYS from then on, and the caller opens as it did
// without it: an EPERM that was the entry's own comes back from that open.
int OpenWithinMount(int dirFd, const char* name, int flags) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_XDEV;
  const long fd = ::syscall(SYS_openat2, dirFd, name, &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM)) {
    missing.store(true, std::memory_order_relaxed);
    errno = ENOSYS;
  }
  return static_cast<int>(fd);
}

// The tables of directories that went, kept for the next ones that this thread reads: a walk
// reads one small directory after another, each of which would otherwise take its tables from
// the heap and give them back. A few of each, none of more than a small directory's entries.
constexpr size_t kMostSpareTables = 8;
constexpr size_t kMostSpareEntries = 1024;

// Set once the thread's spare tables are gone, for directories that go after them.
thread_local bool spareTablesGone = false;

struct SpareTables {
  std::vector<std::vector<uint32_t>> offsets;      // for the sorted offsets and the numbers
  std::vector<std::vector<ShortName>> shortNames;  // for the short names kept
  ~SpareTables() { spareTablesGone = true; }
};

SpareTables* Spares() {
  if (spareTablesGone) return nullptr;
  thread_local SpareTables spares;
  return &spares;
}

// A spare table from `spares`, emptied, or a new one when there is none.
template <class T>
std::vector<T> TakeTable(std::vector<std::vector<T>>& spares) {
  if (spares.empty()) return {};
  std::vector<T> table = std::move(spares.back());
  spares.pop_back();
  table.clear();
  return table;
}

// Keeps `table` among `spares` when it holds room, not too much, and few are kept.
template <class T>
void KeepTable(std::vector<std::vector<T>>& spares, std::vector<T>& table) {
  if (table.capacity() != 0 && table.capacity() <= kMostSpareEntries &&
      spares.size() < kMostSpareTables) {
    spares.push_back(std::move(table));
  }
}

}  // namespace

DirectoryEntries::~DirectoryEntries() {
  if (SpareTables* spares = Spares()) {
    KeepTable(spares->offsets, sorted_);
    KeepTable(spares->offsets, numbers_);
    KeepTable(spares->shortNames, shortNames_);
  }
}

void ThrowIfOutOfDescriptors(int error) {
  if (error == EMFILE || error == ENFILE) throw TooManyOpenFiles();
}

bool EntryIsGone(int error) {
  return error == ENOENT || error == ENOTDIR;
}

PathStatus OpenRefusal(int error) {
  if (error == EACCES || error == EPERM) return PathStatus::kAccessDenied;
  // A link (which O_NOFOLLOW refuses) or a file is no directory to enter.
  if (EntryIsGone(error) || error == ELOOP) return PathStatus::kNotFound;
  return PathStatus::kNotReady;
}

PathStatus ReadRefusal(int error) {
  if (error == EACCES || error == EPERM || error == EBADF) return PathStatus::kAccessDenied;
  return EntryIsGone(error) ? PathStatus::kNotFound : PathStatus::kNotReady;
}

EntryStatus ReadEntryStatus(int dirFd, const char* name, dev_t driveDevice) {
  EntryStatus result;
  struct stat status {};
  if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    result.error = errno;
    if (result.error == EACCES || result.error == EPERM) result.kind = ListedKind::kUnreadable;
    return result;
  }
  result.hasStatus = true;
  result.kind = KindOf(status, driveDevice);
  result.size = result.kind == ListedKind::kFile ? static_cast<uint64_t>(status.st_size) : 0;
  result.modified = status.st_mtim.tv_sec;
  return result;
}

int DirectoryEntries::Read(int dirFd, bool atStart) {
  names_.Clear();
  sorted_.clear();
  numbers_.clear();
  shortNames_.clear();
  lastPosition_ = SIZE_MAX;
  // The descriptor itself is read from its start, without a stream over a copy of it.
  if (!atStart && ::lseek(dirFd, 0, SEEK_SET) < 0) return errno;
  alignas(dirent64) char buffer[32 * 1024];
  int error = 0;
  while (error == 0) {
    ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    // A name takes no more room in the arena than its record here.
    if (names_.Count() == 0) names_.ExpectNames(static_cast<size_t>(got));
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
      at += found->d_reclen;
      if (found->d_name[0] != '.' && names_.Add(found->d_name) == NameArena::kNoOffset) {
        error = EOVERFLOW;
        break;
      }
    }
  }
  if (error != 0) {
    names_.Clear();
    return error;
  }
  // The offsets are laid out once the count is known, so that no growing copy of them is ever
  // held beside the names.
  SpareTables* spares = Spares();
  if (spares != nullptr && sorted_.capacity() == 0) sorted_ = TakeTable(spares->offsets);
  sorted_.reserve(names_.Count());
  names_.AppendOffsets(sorted_);
  // string_view compares as unsigned bytes (memcmp over the stored lengths), which is the byte
  // order of the names.
  std::sort(sorted_.begin(), sorted_.end(),
            [this](uint32_t a, uint32_t b) { return names_.View(a) < names_.View(b); });
  const bool keepsShortNames = sorted_.size() <= kKeptShortNames;
  if (spares != nullptr && numbers_.capacity() == 0) numbers_ = TakeTable(spares->offsets);
  if (spares != nullptr && keepsShortNames && shortNames_.capacity() == 0)
    shortNames_ = TakeTable(spares->shortNames);
  AssignShortNameNumbers(
      sorted_.size(), [this](size_t position) { return RealName(position); }, numbers_,
      keepsShortNames ? &shortNames_ : nullptr);
  return 0;
}

std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  PathComponents(path, components);
  return components;
}

void PathComponents(std::string_view path, std::vector<std::string_view>& components) {
  components.clear();
  AppendPathComponents(path, components);
}

void AppendPathComponents(std::string_view path, std::vector<std::string_view>& components) {
  // One pass over the bytes: a walk's paths are long chains of short components, for which a
  // search call per component costs more than the bytes it looks at.
  const char* const data = path.data();
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (data[i] != '\\') continue;
    if (i > start) components.emplace_back(data + start, i - start);
    start = i + 1;
  }
  if (path.size() > start) components.emplace_back(data + start, path.size() - start);
}

size_t FindEntry(const DirectoryEntries& entries, std::string_view component, size_t hint) {
  const size_t count = entries.Size();
  // A walk names the entry at the hint by its short name as listed, nearly always ASCII: that
  // is told without making the component a short name first.
  if (hint < count && SameAsciiIgnoringCase(component, entries.ShortNameOf(hint).View()))
    return hint;
  // Short names are unique in a directory, so the first match found from the hint is the one.
  // The component is made a short name of the code page once, upper-cased as short names are;
  // one that cannot be a short name is looked up by real name alone.
  if (std::optional<ShortName> wanted = OwnShortName(component)) {
    for (size_t step = 0, position = hint < count ? hint : 0; step < count; ++step) {
      if (entries.ShortNameOf(position) == *wanted) return position;
      position = position + 1 == count ? 0 : position + 1;
    }
  }
  // The entries are in byte order of their real names, as string_view compares them.
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (entries.RealName(middle) < component) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < count && entries.RealName(low) == component ? low : count;
}

ChildDirectory OpenChildDirectory(int parentFd, const char* realName, dev_t driveDevice,
                                  bool seenOnDrive) {
  ChildDirectory child;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Where the listing has just found the entry a folder of the drive, the kernel refuses to
  // cross a mount point here, so the child lies on the mount of its parent and the status read
  // by the listing stands for it: a walk then reads no status of each folder it enters. A
  // mount point, bind mounts included, is opened and judged as before, and so is every child
  // where the host has no such open; any other refusal is the entry's own.
  int fd = seenOnDrive ? OpenWithinMount(parentFd, realName, kFlags) : -1;
  if (fd >= 0) {
    child.fd.Reset(fd);
    child.status = PathStatus::kFound;
    return child;
  }
  if (!seenOnDrive || errno == EXDEV || errno == ENOSYS) fd = ::openat(parentFd, realName, kFlags);
  if (fd < 0) {
    ThrowIfOutOfDescriptors(errno);
    child.status = OpenRefusal(errno);
    child.namesEntry = true;
    return child;
  }
  child.fd.Reset(fd);
  // A directory on another device is a mount point, and another drive's business.
  if (::fstat(child.fd.Get(), &child.own) != 0) {
    child.status = OpenRefusal(errno);
    child.fd.Reset();
    return child;
  }
  if (child.own.st_dev != driveDevice) {
    child.fd.Reset();
    return child;
  }
  child.ownRead = true;
  child.status = PathStatus::kFound;
  return child;
}

}  // namespace qx
