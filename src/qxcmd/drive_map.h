// Drive letters: which place each letter stands for, the directory listed as its root, and the
// volume label of the filesystem there.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// How the look-up of a drive letter ended.
enum class DriveStatus { kReady, kNoPlace, kNotReady };

// A drive letter looked up afresh: its place and the directory that is its root.
struct DriveRoot {
  DriveStatus status = DriveStatus::kNoPlace;
  char letter = 'A';           // upper case
  std::string place;           // a directory, or a block device standing for its mount point
  std::string rootPath;        // the directory listed as the drive's root
  bool placeIsDevice = false;  // the place is a block device
  bool readsFat = false;       // the place is read straight, as an ISO 9660 or FAT volume: an
                               // image file, or a device that is not mounted
  dev_t device = 0;            // for a device place: its device number
  std::string filesystemType;  // for a device place: the type it is mounted with
  dev_t rootDevice = 0;        // the root directory's device and inode, 0 when not known
  ino_t rootInode = 0;
  std::string notReadyReason;  // for a place read straight that is not ready, what it holds
                               // instead when that is known ("Not an ISO 9660 disc")
};

// One line of /proc/self/mountinfo, with its escapes undone.
struct MountEntry {
  unsigned major = 0;      // device major number of the mounted filesystem
  unsigned minor = 0;      // device minor number of the mounted filesystem
  std::string root;        // the directory of the filesystem mounted there
  std::string mountPoint;  // where it is mounted
  std::string type;        // the filesystem type, as the mount names it
  std::string source;      // the mount source, often the device path
};

// The place given to `letter`: QXCMD_DRIVE_<L>, else the entry "<l>:" of the drives folder.
std::optional<std::string> DrivePlace(char letter);

// Looks up `letter` (either case): its place, and for a block device where it is mounted. An
// image file, or a device that is not mounted, is ready to be read straight.
DriveRoot FindDrive(char letter);

// QXCMD_LABEL_<L> for the upper-case `letter`, when it is set (an empty value means no label).
std::optional<std::string> LabelFromEnvironment(char letter);

// The block device that holds a drive's filesystem.
struct DriveDevice {
  dev_t number = 0;    // its device number
  std::string path;    // a node for it, empty when none is known
  std::string type;    // the type its filesystem is mounted with
  std::string source;  // the mount's source as the mount table gives it
};

// The device of a ready drive: its place, when that is a device, or the device whose
// filesystem's root is mounted at the drive's root; nothing for any other directory.
std::optional<DriveDevice> DeviceOfDrive(const DriveRoot& drive);

// The label of the filesystem when the drive's place is a device or a mount point, else empty.
std::string FilesystemLabel(const DriveRoot& drive);

// What a probe of a device's superblocks found: libblkid's answer (0 found, 1 nothing found,
// else an error) and the value asked for, when the filesystem has one.
struct SuperblockValue {
  int result = -1;
  std::optional<std::string> value;
};

// Probes the device's superblocks for the value `name` ("LABEL", "UUID"); needs read access to
// the device. The mounted filesystem's `type` is probed first, which spares libblkid trying
// every other type and reading a megabyte of the device; a type that it names otherwise
// (fuseblk, ntfs3) finds nothing, and the probe of every type follows.
SuperblockValue ProbeSuperblockValue(const std::string& devicePath, const std::string& type,
                                     const char* name);

// Parses one mountinfo line; nothing when it is malformed.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);

// All mounts of `path` (by default this process's mount table).
std::vector<MountEntry> ReadMountInfo(const char* path = "/proc/self/mountinfo");

// Undoes the octal escapes (\040 for a blank and so on) of a mountinfo field.
std::string UnescapeOctal(std::string_view field);

// Undoes the \xNN escapes that udev uses in the names of /dev/disk/by-label.
std::string UnescapeHex(std::string_view name);

}  // namespace qx
