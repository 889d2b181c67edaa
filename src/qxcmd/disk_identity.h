// The volume in a drive: the drive looked up once for a disk with the reader of its volume and
// that volume's identity, and a cheap way to see that it still stands there.
#pragma once

#include <memory>

#include "qxcmd/disk_reader.h"
#include "qxcmd/drive_map.h"

namespace qx {

// A drive letter looked up, with the reader of its volume and the volume's identity.
struct ResolvedDrive {
  DriveRoot drive;
  std::shared_ptr<DiskReader> reader;  // when the drive is ready
  DiskIdentity identity;               // read only when the drive is ready
};

// Looks the drive of `letter` up afresh (the mount table is read for a device place), opens
// its volume and, when it is ready, reads the volume's identity: for an ISO 9660 volume read
// straight from its place, its creation time and volume identifier; for a FAT volume, its
// serial number and label; the filesystem's UUID or serial number when the
// drive's filesystem lives on a known device; else the device and inode of the drive's root.
// A place read straight that holds neither is not ready.
ResolvedDrive ResolveDrive(char letter);

// Whether `resolved`, a ready drive, still stands as it was looked up: its volume is still there
// (see DiskReader::StillThere). Reads no mount table and no device, and not the environment:
// the letter's place was read from it when the drive was looked up, and nothing changes the
// environment of the program while it lists a disk. A place changed on the disk itself (the
// drives folder's entry turned to another folder) is seen, as the volume is not there.
bool StillResolves(const ResolvedDrive& resolved);

}  // namespace qx
