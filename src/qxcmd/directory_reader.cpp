#include "qxcmd/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// One directory on the way down: its descriptor and names.
struct Level {
  UniqueFd fd;
  std::string shortName;
  std::string realName;
};

}  // namespace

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

int DirectoryEntries::Read(int dirFd) {
  names_.Clear();
  sorted_.clear();
  numbers_.clear();
  // The descriptor itself is read from its start, without a stream over a copy of it.
  if (::lseek(dirFd, 0, SEEK_SET) < 0) return errno;
  alignas(dirent64) char buffer[32 * 1024];
  int error = 0;
  while (error == 0) {
    ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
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
  sorted_.reserve(names_.Count());
  names_.AppendOffsets(sorted_);
  // strcmp compares as unsigned bytes, which is the byte order of the names.
  std::sort(sorted_.begin(), sorted_.end(),
            [this](uint32_t a, uint32_t b) { return std::strcmp(names_.At(a), names_.At(b)) < 0; });
  numbers_ = AssignShortNameNumbers(sorted_.size(),
                                    [this](size_t position) { return RealName(position); });
  return 0;
}

std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

size_t FindEntry(const DirectoryEntries& entries, std::string_view component, size_t hint) {
  const size_t count = entries.Size();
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

ChildDirectory EnterChild(int parentFd, const DirectoryEntries& entries, std::string_view component,
                          dev_t driveDevice, size_t hint, size_t keptPosition) {
  ChildDirectory child;
  child.position = FindEntry(entries, component, hint);
  if (child.position == entries.Size()) return child;
  child.shortName = ShownShortName(entries.ShortNameOf(child.position));
  child.realName = entries.RealName(child.position);
  if (child.position == keptPosition) {
    child.status = PathStatus::kFound;
    return child;
  }
  child.fd.Reset(
      ::openat(parentFd, child.realName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child.fd.Valid()) {
    child.status = OpenRefusal(errno);
    child.namesEntry = true;
    return child;
  }
  // A directory on another device is a mount point, and another drive's business.
  struct stat status {};
  if (::fstat(child.fd.Get(), &status) != 0) {
    child.status = OpenRefusal(errno);
    child.fd.Reset();
    return child;
  }
  if (status.st_dev != driveDevice) {
    child.fd.Reset();
    return child;
  }
  child.status = PathStatus::kFound;
  return child;
}

DriveDirectory OpenDrivePath(int rootFd, dev_t driveDevice, std::string_view path) {
  DriveDirectory result;
  std::vector<Level> levels;
  levels.push_back({UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)), "", ""});
  std::vector<std::string_view> components = PathComponents(path);
  auto fail = [&](PathStatus status, size_t from) {
    for (size_t i = 1; i < levels.size(); ++i)
      result.shownNames.push_back(levels[i].shortName);
    for (size_t i = from; i < components.size(); ++i) {
      result.shownNames.emplace_back(components[i]);
    }
    result.status = status;
    return std::move(result);
  };
  DirectoryEntries entries;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (component == ".") continue;
    if (component == "..") {
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    if (int error = entries.Read(levels.back().fd.Get()); error != 0)
      return fail(ReadRefusal(error), i);
    ChildDirectory child = EnterChild(levels.back().fd.Get(), entries, component, driveDevice);
    if (child.status != PathStatus::kFound && !child.namesEntry) return fail(child.status, i);
    const PathStatus status = child.status;
    levels.push_back({std::move(child.fd), std::move(child.shortName), std::move(child.realName)});
    if (status != PathStatus::kFound) return fail(status, i + 1);
  }
  for (size_t i = 1; i < levels.size(); ++i) {
    result.shownNames.push_back(levels[i].shortName);
    result.realNames.push_back(levels[i].realName);
  }
  result.status = PathStatus::kFound;
  result.fd = std::move(levels.back().fd);
  if (levels.size() > 1) result.parentFd = std::move(levels[levels.size() - 2].fd);
  return result;
}

}  // namespace qx
