#include "qxcmd/disk_identity.h"

#include <optional>
#include <string>

#include "qxcmd/fat_disk_reader.h"
#include "qxcmd/host_disk_reader.h"
#include "qxcmd/iso_disk_reader.h"

namespace qx {

ResolvedDrive ResolveDrive(char letter) {
  ResolvedDrive resolved;
  resolved.drive = FindDrive(letter);
  if (resolved.drive.status != DriveStatus::kReady) return resolved;
  if (resolved.drive.readsFat) {
    // A disc image is told by its volume descriptors; a hybrid one, with a partition table
    // for a stick, is read as the disc it is.
    IsoOpening iso = IsoDiskReader::Open(resolved.drive.place);
    if (iso.reader) {
      resolved.reader = std::move(iso.reader);
    } else if (iso.error == IsoError::kNotIso) {
      resolved.reader = FatDiskReader::Open(resolved.drive.place);
    } else if (iso.error == IsoError::kUdfOnly) {
      resolved.drive.notReadyReason = "Not an ISO 9660 disc";
    }
  } else {
    resolved.reader = std::make_shared<HostDiskReader>(resolved.drive);
  }
  // A place read straight that holds no volume to be read is not ready.
  if (!resolved.reader) {
    resolved.drive.status = DriveStatus::kNotReady;
    return resolved;
  }
  resolved.identity = resolved.reader->Identity();
  return resolved;
}

bool StillResolves(const ResolvedDrive& resolved) {
  return resolved.drive.status == DriveStatus::kReady && resolved.reader &&
         resolved.reader->StillThere();
}

}  // namespace qx
