// Reading the directories of a drive: their visible entries with short names, and the
// directory that a DIR path names, reached by short or real names without leaving the drive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "qxcmd/unique_fd.h"

namespace qx {

// What an entry is, as far as the listing tells it apart.
enum class ListedKind { kFile, kDirectory, kLink, kMountPoint, kDevice, kPipe, kSocket, kUnknown };

// One visible entry of a directory.
struct ListedEntry {
  std::string realName;                    // the name on the disk, bytes unchanged
  std::string shortName;                   // its 8.3 name in this directory
  ListedKind kind = ListedKind::kUnknown;  // set when read with status
  uint64_t size = 0;                       // bytes, for a regular file
  time_t modified = 0;                     // modification time
  bool hasStatus = false;                  // false when its status could not be read
};

// Reads the entries of the directory `dirFd` whose names do not begin with ".", sorted by the
// bytes of their names, with short names assigned; with `withStatus` also each entry's kind,
// size and time, a directory on another device than `driveDevice` being a mount point.
// Returns 0, or the errno of a directory that cannot be read.
int ReadDirectory(int dirFd, dev_t driveDevice, bool withStatus, std::vector<ListedEntry>& entries);

// How the look-up of a DIR path ended.
enum class PathStatus { kFound, kNotFound, kAccessDenied };

// The directory named by a DIR path, opened, with the names of its path from the drive's root.
struct DriveDirectory {
  PathStatus status = PathStatus::kNotFound;
  std::vector<std::string> shownNames;  // short names of the path, then any part not found
  std::vector<std::string> realNames;   // real names of the directories reached
  UniqueFd fd;                          // the directory itself, when found
  UniqueFd parentFd;                    // its parent, when found below the root
};

// Follows `path` ("\"-separated components; "." and ".."; ".." stops at the root) from the
// drive's root directory `rootFd`. A component names the entry whose short name it equals
// without regard to case, else the one whose real name it equals exactly; links, files and
// directories on other devices are never entered.
DriveDirectory OpenDrivePath(int rootFd, dev_t driveDevice, std::string_view path);

}  // namespace qx
