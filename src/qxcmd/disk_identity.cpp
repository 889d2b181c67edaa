#include "qxcmd/disk_identity.h"

#include <optional>
#include <string>

#include "qxcmd/fat_disk_reader.h"
#include "qxcmd/host_disk_reader.h"

namespace qx {

ResolvedDrive ResolveDrive(char letter) {
  ResolvedDrive resolved;
  resolved.drive = FindDrive(letter);
  if (resolved.drive.status != DriveStatus::kReady) return resolved;
  if (resolved.drive.readsFat) {
    resolved.reader = FatDiskReader::Open(resolved.drive.place);
  } else {
    resolved.reader = std::make_shared<HostDiskReader>(resolved.drive);
  }
  // A place that holds no FAT volume is not ready.
  if (!resolved.reader) {
    resolved.drive.status = DriveStatus::kNotReady;
    return resolved;
  }
  resolved.identity = resolved.reader->Identity();
  return resolved;
}

bool StillResolves(const ResolvedDrive& resolved) {
  if (resolved.drive.status != DriveStatus::kReady || !resolved.reader) return false;
  std::optional<std::string> place = DrivePlace(resolved.drive.letter);
  return place && *place == resolved.drive.place && resolved.reader->StillThere();
}

}  // namespace qx
