// The volume in a drive: what tells it from another volume put into the same drive, and the
// drive looked up once for a disk, with a cheap way to see that it still stands there.
#pragma once

#include <cstdint>
#include <string>

#include "qxcmd/drive_map.h"

namespace qx {

// What tells one volume from another: for a FAT volume read straight from its place, its serial
// number and label; the filesystem's UUID or serial number when the drive's filesystem lives on
// a known device; else the device and inode of the drive's root.
struct DiskIdentity {
  std::string key;  // "uuid ..." or "inode MAJOR:MINOR INODE"

  bool operator==(const DiskIdentity&) const = default;
};

// A drive letter looked up, with the mount of its root and the identity of its volume.
struct ResolvedDrive {
  DriveRoot drive;
  uint64_t mountId = 0;   // the mount that holds the drive's root; 0 when not known
  DiskIdentity identity;  // read only when the drive is ready
};

// Looks the drive of `letter` up afresh (the mount table is read for a device place) and,
// when it is ready, reads the identity of its volume. A place to be read as a FAT volume that
// holds none is not ready.
ResolvedDrive ResolveDrive(char letter);

// Whether `resolved`, a ready drive, still stands as it was looked up: the letter has the same
// place, which is still the same directory or device, and the drive's root is the same
// directory of the same mount. Reads no mount table and no device.
bool StillResolves(const ResolvedDrive& resolved);

}  // namespace qx
