#include "qxcmd/host_disk_reader.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace qx {
namespace {

// The mount ID that the kernel never hands to another mount (Linux 6.8 on); older kernels
// give the plain one, which a mount made after this one was unmounted may get again.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

uint64_t MountIdOf(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID_UNIQUE, &status) == 0 &&
      (status.stx_mask & STATX_MNT_ID_UNIQUE) != 0) {
    return status.stx_mnt_id;
  }
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &status) == 0 &&
      (status.stx_mask & STATX_MNT_ID) != 0) {
    return status.stx_mnt_id;
  }
  return 0;
}

// The filesystem's UUID (a FAT serial number is one) from its superblock; needs read access
// to the device.
std::optional<std::string> ProbedUuid(const std::string& devicePath) {
  if (devicePath.empty()) return std::nullopt;
  blkid_probe probe = blkid_new_probe_from_filename(devicePath.c_str());
  if (probe == nullptr) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
  std::optional<std::string> uuid;
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 &&
      blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0) {
    uuid = value;
  }
  blkid_free_probe(probe);
  return uuid;
}

// The UUID under which udev lists the device in /dev/disk/by-uuid, for a device this process
// may not read.
std::optional<std::string> UdevUuid(dev_t device) {
  DIR* folder = ::opendir("/dev/disk/by-uuid");
  if (folder == nullptr) return std::nullopt;
  std::optional<std::string> uuid;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = std::string("/dev/disk/by-uuid/") + entry->d_name;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
      uuid = UnescapeHex(entry->d_name);
      break;
    }
  }
  ::closedir(folder);
  return uuid;
}

}  // namespace

std::string HostDirectory::ShortNameOf(size_t position) const {
  if (!stored_.empty()) {
    if (auto found = stored_.find(std::string(entries_.RealName(position))); found != stored_.end())
      return found->second;
  }
  return ShownShortName(entries_.ShortNameOf(position));
}

std::string_view HostDirectory::RealNameOf(size_t position) const {
  return entries_.RealName(position);
}

EntryStatus HostDirectory::StatusOf(size_t position) const {
  // RealName's view is NUL-ended.
  return ReadEntryStatus(fd_.Get(), entries_.RealName(position).data(), driveDevice_);
}

size_t HostDirectory::Find(std::string_view component, size_t hint) const {
  if (stored_.empty()) return FindEntry(entries_, component, hint);
  // The stored short names are not the ones made up from the names: each is looked at.
  const size_t count = entries_.Size();
  for (size_t position = 0; position < count; ++position) {
    if (ShortNameMatches(component, ShortNameOf(position))) return position;
  }
  for (size_t position = 0; position < count; ++position) {
    if (entries_.RealName(position) == component) return position;
  }
  return count;
}

OpenedChild HostDirectory::Open(size_t position) const {
  ChildDirectory child =
      OpenChildDirectory(fd_.Get(), entries_.RealName(position).data(), driveDevice_);
  OpenedChild opened{child.status, child.namesEntry, nullptr};
  if (child.status == PathStatus::kFound) {
    opened.directory = std::make_unique<HostDirectory>(std::move(child.fd), driveDevice_);
  }
  return opened;
}

std::unique_ptr<DiskDirectory> HostDirectory::Reopened() const {
  UniqueFd fd(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!fd.Valid()) ThrowIfOutOfDescriptors(errno);
  return std::make_unique<HostDirectory>(std::move(fd), driveDevice_);
}

EntryStatus HostDirectory::OwnStatus() const {
  EntryStatus own;
  own.kind = ListedKind::kDirectory;
  struct stat status {};
  if (fd_.Valid() && ::fstat(fd_.Get(), &status) == 0) {
    own.modified = status.st_mtim.tv_sec;
    own.hasStatus = true;
  }
  return own;
}

uint64_t HostDirectory::BytesFree() const {
  struct statvfs space {};
  if (::fstatvfs(fd_.Get(), &space) != 0) return 0;
  return static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
}

int HostDirectory::Read() {
  const int error = entries_.Read(fd_.Get());
  if (error == 0) ReadStoredShortNames();
  return error;
}

void HostDirectory::ReadStoredShortNames() {
  stored_.clear();
  struct statfs filesystem {};
  if (::fstatfs(fd_.Get(), &filesystem) != 0 || filesystem.f_type != MSDOS_SUPER_MAGIC) return;
  if (::lseek(fd_.Get(), 0, SEEK_SET) < 0) return;
  // Each call gives one entry: its short name, and its long name when it has one.
  struct __fat_dirent both[2]{};
  for (;;) {
    const int got = ::ioctl(fd_.Get(), VFAT_IOCTL_READDIR_BOTH, both);
    if (got <= 0) break;
    const std::string shortName(both[0].d_name, both[0].d_reclen);
    const std::string realName =
        both[1].d_reclen > 0 ? std::string(both[1].d_name, both[1].d_reclen) : shortName;
    if (realName.empty() || realName[0] == '.') continue;
    // The driver shows a short name in lower case when the entry's case flags ask for it;
    // MS-DOS shows it as stored, in upper case.
    std::string upper = shortName;
    for (char& c : upper)
      c = UpperAscii(c);
    stored_.emplace(realName, std::move(upper));
  }
  // A directory read only in part keeps the names made up, which are at least its own.
  if (stored_.size() != entries_.Size()) stored_.clear();
}

HostDiskReader::HostDiskReader(DriveRoot drive)
    : drive_(std::move(drive)), mountId_(MountIdOf(drive_.rootPath)) {}

std::unique_ptr<DiskDirectory> HostDiskReader::OpenRoot() {
  int fd = ::open(drive_.rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowIfOutOfDescriptors(errno);
  // Only a root that may not be read is listed as such (opened as a path only, its read gives
  // EBADF); any other failure (an I/O error, the place gone) leaves the drive not ready.
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    fd = ::open(drive_.rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  UniqueFd root(fd);
  // Without the root's device every directory would look like a mount point.
  struct stat status {};
  if (!root.Valid() || ::fstat(root.Get(), &status) != 0) return nullptr;
  return std::make_unique<HostDirectory>(std::move(root), status.st_dev);
}

std::string HostDiskReader::Label() {
  if (!label_) label_ = FilesystemLabel(drive_);
  return *label_;
}

DiskIdentity HostDiskReader::Identity() {
  // Major 0 numbers belong to filesystems without a device (tmpfs, overlay).
  if (std::optional<DriveDevice> device = DeviceOfDrive(drive_); device && major(device->number)) {
    std::optional<std::string> uuid = ProbedUuid(device->path);
    if (!uuid) uuid = UdevUuid(device->number);
    if (uuid) return {"uuid " + *uuid};
  }
  return {"inode " + std::to_string(major(drive_.rootDevice)) + ":" +
          std::to_string(minor(drive_.rootDevice)) + " " + std::to_string(drive_.rootInode)};
}

bool HostDiskReader::StillThere() const {
  if (drive_.rootInode == 0) return false;
  struct stat status {};
  if (::stat(drive_.place.c_str(), &status) != 0) return false;
  if (drive_.placeIsDevice ? !S_ISBLK(status.st_mode) || status.st_rdev != drive_.device
                           : !S_ISDIR(status.st_mode)) {
    return false;
  }
  struct stat root {};
  if (::stat(drive_.rootPath.c_str(), &root) != 0 || root.st_dev != drive_.rootDevice ||
      root.st_ino != drive_.rootInode) {
    return false;
  }
  return mountId_ != 0 && MountIdOf(drive_.rootPath) == mountId_;
}

bool HostDiskReader::SameRootAs(const DiskReader& other) const {
  const auto* host = dynamic_cast<const HostDiskReader*>(&other);
  return host != nullptr && host->drive_.letter == drive_.letter &&
         host->drive_.rootPath == drive_.rootPath && drive_.rootInode != 0 &&
         host->drive_.rootDevice == drive_.rootDevice && host->drive_.rootInode == drive_.rootInode;
}

}  // namespace qx
