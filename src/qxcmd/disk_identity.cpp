#include "qxcmd/disk_identity.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>

#include "qxcmd/fat_listing.h"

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

DiskIdentity ReadDiskIdentity(const DriveRoot& drive) {
  // Major 0 numbers belong to filesystems without a device (tmpfs, overlay).
  if (std::optional<DriveDevice> device = DeviceOfDrive(drive); device && major(device->number)) {
    std::optional<std::string> uuid = ProbedUuid(device->path);
    if (!uuid) uuid = UdevUuid(device->number);
    if (uuid) return {"uuid " + *uuid};
  }
  return {"inode " + std::to_string(major(drive.rootDevice)) + ":" +
          std::to_string(minor(drive.rootDevice)) + " " + std::to_string(drive.rootInode)};
}

}  // namespace

ResolvedDrive ResolveDrive(char letter) {
  ResolvedDrive resolved;
  resolved.drive = FindDrive(letter);
  if (resolved.drive.status != DriveStatus::kReady) return resolved;
  // A FAT volume read straight from its image or device is told by its serial and label; a
  // place that holds none is not ready.
  if (resolved.drive.readsFat) {
    std::optional<FatDrive> fat = OpenFatDrive(resolved.drive.place);
    if (!fat) resolved.drive.status = DriveStatus::kNotReady;
    if (fat) resolved.identity = {"fat " + fat->serial + " " + fat->label};
    return resolved;
  }
  resolved.mountId = MountIdOf(resolved.drive.rootPath);
  resolved.identity = ReadDiskIdentity(resolved.drive);
  return resolved;
}

bool StillResolves(const ResolvedDrive& resolved) {
  const DriveRoot& drive = resolved.drive;
  if (drive.status != DriveStatus::kReady || drive.rootInode == 0) return false;
  std::optional<std::string> place = DrivePlace(drive.letter);
  if (!place || *place != drive.place) return false;
  struct stat status {};
  if (::stat(place->c_str(), &status) != 0) return false;
  if (drive.placeIsDevice ? !S_ISBLK(status.st_mode) || status.st_rdev != drive.device
                          : !S_ISDIR(status.st_mode)) {
    return false;
  }
  struct stat root {};
  if (::stat(drive.rootPath.c_str(), &root) != 0 || root.st_dev != drive.rootDevice ||
      root.st_ino != drive.rootInode) {
    return false;
  }
  return resolved.mountId != 0 && MountIdOf(drive.rootPath) == resolved.mountId;
}

}  // namespace qx
