#include "qxcmd/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// The position of the entry that `component` names, or Size() when none does.
size_t FindComponent(const DirectoryEntries& entries, std::string_view component) {
  for (size_t position = 0; position < entries.Size(); ++position) {
    if (ShortNameMatches(component, entries.ShortNameOf(position).View())) return position;
  }
  for (size_t position = 0; position < entries.Size(); ++position) {
    if (entries.RealName(position) == component) return position;
  }
  return entries.Size();
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// One directory on the way down: its descriptor and names.
struct Level {
  UniqueFd fd;
  std::string shortName;
  std::string realName;
};

}  // namespace

EntryStatus ReadEntryStatus(int dirFd, const char* name, dev_t driveDevice) {
  EntryStatus result;
  struct stat status {};
  if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return result;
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
  int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* folder = ::fdopendir(copy);
  if (folder == nullptr) {
    int error = errno;
    ::close(copy);
    return error;
  }
  // The copy shares its position with `dirFd`, which an earlier read may have moved.
  ::rewinddir(folder);
  int error = 0;
  errno = 0;
  while (dirent* found = ::readdir(folder)) {
    if (found->d_name[0] != '.' && names_.Add(found->d_name) == NameArena::kNoOffset) {
      error = EOVERFLOW;
      break;
    }
    errno = 0;
  }
  if (error == 0) error = errno;
  ::closedir(folder);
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

DriveDirectory OpenDrivePath(int rootFd, dev_t driveDevice, std::string_view path) {
  DriveDirectory result;
  std::vector<Level> levels;
  levels.push_back({UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)), "", ""});
  std::vector<std::string_view> components = Components(path);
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
    if (entries.Read(levels.back().fd.Get()) != 0) return fail(PathStatus::kAccessDenied, i);
    size_t found = FindComponent(entries, component);
    if (found == entries.Size()) return fail(PathStatus::kNotFound, i);
    std::string shortName(entries.ShortNameOf(found).View());
    std::string realName(entries.RealName(found));
    UniqueFd child(::openat(levels.back().fd.Get(), realName.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!child.Valid()) {
      bool denied = errno == EACCES || errno == EPERM;
      levels.push_back({UniqueFd(), std::move(shortName), std::move(realName)});
      return fail(denied ? PathStatus::kAccessDenied : PathStatus::kNotFound, i + 1);
    }
    if (::fstat(child.Get(), &status) != 0 || status.st_dev != driveDevice) {
      return fail(PathStatus::kNotFound, i);
    }
    levels.push_back({std::move(child), std::move(shortName), std::move(realName)});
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
