#include "qxcmd/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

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

void ReadStatus(int dirFd, dev_t driveDevice, ListedEntry& entry) {
  struct stat status {};
  if (::fstatat(dirFd, entry.realName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  entry.hasStatus = true;
  entry.kind = KindOf(status, driveDevice);
  entry.size = entry.kind == ListedKind::kFile ? static_cast<uint64_t>(status.st_size) : 0;
  entry.modified = status.st_mtim.tv_sec;
}

const ListedEntry* FindComponent(const std::vector<ListedEntry>& entries,
                                 std::string_view component) {
  for (const ListedEntry& entry : entries) {
    if (ShortNameMatches(component, entry.shortName)) return &entry;
  }
  for (const ListedEntry& entry : entries) {
    if (entry.realName == component) return &entry;
  }
  return nullptr;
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

int ReadDirectory(int dirFd, dev_t driveDevice, bool withStatus,
                  std::vector<ListedEntry>& entries) {
  entries.clear();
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
  errno = 0;
  while (dirent* found = ::readdir(folder)) {
    if (found->d_name[0] != '.') entries.emplace_back().realName = found->d_name;
    errno = 0;
  }
  int error = errno;
  ::closedir(folder);
  if (error != 0) return error;
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.realName < b.realName; });
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ListedEntry& entry : entries)
    names.push_back(entry.realName);
  std::vector<std::string> shortNames = AssignShortNames(names);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].shortName = std::move(shortNames[i]);
    if (withStatus) ReadStatus(dirFd, driveDevice, entries[i]);
  }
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
  std::vector<ListedEntry> entries;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (component == ".") continue;
    if (component == "..") {
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    if (ReadDirectory(levels.back().fd.Get(), driveDevice, false, entries) != 0) {
      return fail(PathStatus::kAccessDenied, i);
    }
    const ListedEntry* entry = FindComponent(entries, component);
    if (entry == nullptr) return fail(PathStatus::kNotFound, i);
    UniqueFd child(::openat(levels.back().fd.Get(), entry->realName.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!child.Valid()) {
      bool denied = errno == EACCES || errno == EPERM;
      levels.push_back({UniqueFd(), entry->shortName, entry->realName});
      return fail(denied ? PathStatus::kAccessDenied : PathStatus::kNotFound, i + 1);
    }
    if (::fstat(child.Get(), &status) != 0 || status.st_dev != driveDevice) {
      return fail(PathStatus::kNotFound, i);
    }
    levels.push_back({std::move(child), entry->shortName, entry->realName});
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
