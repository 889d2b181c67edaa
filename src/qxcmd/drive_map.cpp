#include "qxcmd/drive_map.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "base/unique_fd.h"

namespace qx {
namespace {

const char* NonEmptyEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string DrivesFolder() {
  if (const char* folder = NonEmptyEnv("QXCMD_DRIVES")) return folder;
  if (const char* config = NonEmptyEnv("XDG_CONFIG_HOME"))
    return std::string(config) + "/qxcmd/drives";
  if (const char* home = NonEmptyEnv("HOME")) return std::string(home) + "/.config/qxcmd/drives";
  return "";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool MatchesDevice(const MountEntry& mount, dev_t device) {
  return makedev(mount.major, mount.minor) == device;
}

// The mount of the filesystem of `device`, its own root preferred over a bind mount of one
// of its directories.
std::optional<MountEntry> MountOf(dev_t device) {
  std::optional<MountEntry> found;
  for (MountEntry& mount : ReadMountInfo()) {
    if (!MatchesDevice(mount, device)) continue;
    if (mount.root == "/") return std::move(mount);
    if (!found) found = std::move(mount);
  }
  return found;
}

// The device path of a mounted filesystem: its mount source when that is the block device
// itself, else whatever node libblkid finds for the number.
std::string DevicePathOf(dev_t device, const std::string& source) {
  struct stat status {};
  if (source.starts_with("/") && ::stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
      status.st_rdev == device) {
    return source;
  }
  // Major 0 numbers belong to filesystems without a device (tmpfs, overlay): nothing to find.
  if (major(device) == 0) return "";
  std::unique_ptr<char, decltype(&std::free)> name(blkid_devno_to_devname(device), &std::free);
  return name ? std::string(name.get()) : std::string();
}

// A label as one of the sources gives it: known (possibly empty) or not known there.
struct LabelAnswer {
  bool known = false;
  std::string label;
};

// One probe of the device's superblocks for the value `name`; `type`, when not empty, restricts
// it to that filesystem type.
SuperblockValue ProbeOnce(const std::string& devicePath, const std::string& type,
                          const char* name) {
  SuperblockValue found;
  blkid_probe probe = blkid_new_probe_from_filename(devicePath.c_str());
  if (probe == nullptr) return found;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  char* types[] = {const_cast<char*>(type.c_str()), nullptr};
  if (!type.empty()) blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, types);
  found.result = blkid_do_safeprobe(probe);
  const char* value = nullptr;
  if (found.result == 0 && blkid_probe_lookup_value(probe, name, &value, nullptr) == 0)
    found.value = value;
  blkid_free_probe(probe);
  return found;
}

}  // namespace

SuperblockValue ProbeSuperblockValue(const std::string& devicePath, const std::string& type,
                                     const char* name) {
  if (!type.empty()) {
    SuperblockValue found = ProbeOnce(devicePath, type, name);
    if (found.result != 1) return found;
  }
  return ProbeOnce(devicePath, "", name);
}

namespace {

// Reads the label from the device's superblock; needs read access to the device. Known when
// libblkid found the filesystem, or found that there is none.
LabelAnswer ProbedLabel(const std::string& devicePath, const std::string& type) {
  const SuperblockValue found = ProbeSuperblockValue(devicePath, type, "LABEL");
  return {found.result >= 0, found.value.value_or("")};
}

// The label kept in libblkid's cache, for a device this process may not read. The cache is
// only looked into, never probed or rewritten.
LabelAnswer CachedLabel(const std::string& devicePath) {
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) != 0) return {};
  LabelAnswer answer;
  if (blkid_dev dev = blkid_get_dev(cache, devicePath.c_str(), BLKID_DEV_FIND)) {
    blkid_tag_iterate tags = blkid_tag_iterate_begin(dev);
    const char* type = nullptr;
    const char* value = nullptr;
    while (tags != nullptr && blkid_tag_next(tags, &type, &value) == 0) {
      if (std::strcmp(type, "LABEL") == 0) answer = {true, value};
    }
    blkid_tag_iterate_end(tags);
  }
  blkid_put_cache(cache);
  return answer;
}

// The label under which udev lists the device in /dev/disk/by-label.
LabelAnswer UdevLabel(dev_t device) {
  DIR* folder = ::opendir("/dev/disk/by-label");
  if (folder == nullptr) return {};
  LabelAnswer answer;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = std::string("/dev/disk/by-label/") + entry->d_name;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
      answer = {true, UnescapeHex(entry->d_name)};
      break;
    }
  }
  ::closedir(folder);
  return answer;
}

std::string LabelOfDevice(dev_t device, const std::string& devicePath, const std::string& type) {
  if (!devicePath.empty()) {
    if (LabelAnswer probed = ProbedLabel(devicePath, type); probed.known) return probed.label;
    if (LabelAnswer cached = CachedLabel(devicePath); cached.known) return cached.label;
  }
  return UdevLabel(device).label;
}

// The filesystem whose root is mounted exactly at `directory`, if any.
std::optional<MountEntry> MountRootAt(const std::string& directory) {
  struct stat place {};
  if (::stat(directory.c_str(), &place) != 0) return std::nullopt;
  for (const MountEntry& mount : ReadMountInfo()) {
    if (!MatchesDevice(mount, place.st_dev)) continue;
    struct stat point {};
    if (::stat(mount.mountPoint.c_str(), &point) == 0 && point.st_dev == place.st_dev &&
        point.st_ino == place.st_ino) {
      return mount;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DrivePlace(char letter) {
  char upper = UpperAscii(letter);
  char lower = static_cast<char>(upper - 'A' + 'a');
  if (const char* place = NonEmptyEnv(std::string("QXCMD_DRIVE_") + upper)) return place;
  std::string folder = DrivesFolder();
  if (folder.empty()) return std::nullopt;
  std::string entry = folder + "/" + lower + ":";
  struct stat status {};
  // The entry itself decides whether the letter has a place; a dangling link still counts
  // and makes the drive not ready.
  if (::lstat(entry.c_str(), &status) != 0) return std::nullopt;
  return entry;
}

DriveRoot FindDrive(char letter) {
  DriveRoot drive;
  drive.letter = UpperAscii(letter);
  std::optional<std::string> place = DrivePlace(drive.letter);
  if (!place) return drive;
  drive.place = *place;
  drive.status = DriveStatus::kNotReady;
  struct stat status {};
  if (::stat(place->c_str(), &status) != 0) return drive;
  if (S_ISDIR(status.st_mode)) {
    drive.rootPath = *place;
    drive.rootDevice = status.st_dev;
    drive.rootInode = status.st_ino;
  } else if (S_ISREG(status.st_mode)) {
    drive.readsFat = true;
    drive.rootPath = *place;
    drive.rootDevice = status.st_dev;
    drive.rootInode = status.st_ino;
  } else if (S_ISBLK(status.st_mode)) {
    drive.placeIsDevice = true;
    drive.device = status.st_rdev;
    std::optional<MountEntry> mount = MountOf(status.st_rdev);
    // A mounted device is read through its mount only, never raw at the same time.
    if (!mount) {
      drive.readsFat = true;
      drive.rootPath = *place;
      drive.status = DriveStatus::kReady;
      return drive;
    }
    drive.rootPath = mount->mountPoint;
    drive.filesystemType = mount->type;
    if (struct stat root{}; ::stat(drive.rootPath.c_str(), &root) == 0) {
      drive.rootDevice = root.st_dev;
      drive.rootInode = root.st_ino;
    }
  } else {
    return drive;
  }
  drive.status = DriveStatus::kReady;
  return drive;
}

std::optional<std::string> LabelFromEnvironment(char letter) {
  const char* label = std::getenv((std::string("QXCMD_LABEL_") + letter).c_str());
  if (label == nullptr) return std::nullopt;
  return label;
}

std::optional<DriveDevice> DeviceOfDrive(const DriveRoot& drive) {
  if (drive.placeIsDevice) {
    return DriveDevice{drive.device, drive.place, drive.filesystemType, drive.place};
  }
  std::optional<MountEntry> mount = MountRootAt(drive.rootPath);
  if (!mount) return std::nullopt;
  dev_t device = makedev(mount->major, mount->minor);
  return DriveDevice{device, DevicePathOf(device, mount->source), mount->type, mount->source};
}

std::string FilesystemLabel(const DriveRoot& drive) {
  std::optional<DriveDevice> device = DeviceOfDrive(drive);
  return device ? LabelOfDevice(device->number, device->path, device->type) : "";
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  // id parent major:minor root mount-point options [optional fields...] - type source ...
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-")
    ++separator;
  if (fields.size() < 7 || separator + 2 >= fields.size()) return std::nullopt;
  MountEntry mount;
  std::string numbers(fields[2]);
  if (std::sscanf(numbers.c_str(), "%u:%u", &mount.major, &mount.minor) != 2) return std::nullopt;
  mount.root = UnescapeOctal(fields[3]);
  mount.mountPoint = UnescapeOctal(fields[4]);
  mount.type = UnescapeOctal(fields[separator + 1]);
  mount.source = UnescapeOctal(fields[separator + 2]);
  return mount;
}

std::vector<MountEntry> ReadMountInfo(const char* path) {
  std::vector<MountEntry> mounts;
  // Read with plain system calls: the stream library's locale machinery would cost this small
  // program a good part of its memory.
  UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return mounts;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(file.Get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = std::min(rest.find('\n'), rest.size());
    if (std::optional<MountEntry> mount = ParseMountInfoLine(rest.substr(0, end))) {
      mounts.push_back(*mount);
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return mounts;
}

std::string UnescapeOctal(std::string_view field) {
  std::string result;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      result += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                  (field[i + 3] - '0'));
      i += 3;
    } else {
      result += field[i];
    }
  }
  return result;
}

std::string UnescapeHex(std::string_view name) {
  std::string result;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexDigit(name[i + 2]) >= 0 && HexDigit(name[i + 3]) >= 0) {
      result += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
      i += 3;
    } else {
      result += name[i];
    }
  }
  return result;
}

}  // namespace qx
