// Keeping the previous version of a file that a run is about to replace.
#pragma once

#include <functional>
#include <string_view>

#include "base/run_ending.h"
#include "base/unique_fd.h"
#include "platform/host_path.h"

namespace qx {

// What the caller knows of the file's format, for the choice of what is kept.
struct BackupRules {
  // Whether a file that begins with head (at most kBackupHeadBytes) may be replaced by the
  // backup; anything else at the backup's name is the user's own.
  std::function<bool(std::string_view head)> mayBeReplaced;
  // Fed the existing file's lines in turn, without their line ends: true as soon as the file
  // is worth keeping as the backup.
  std::function<bool(std::string_view line)> showsWorth;
  // Whether the file stays as it is, to be written on after its content: the backup is then a
  // copy of it, and a file not worth keeping is left alone.
  bool keepsTheFile = false;
};

// How much of the file at the backup's name mayBeReplaced is shown.
inline constexpr size_t kBackupHeadBytes = 512;

// Prepares the replacement of the existing file that resolved names (as ResolveName found it,
// without regard to case) and gives the lock on the folder of its real file (a link's target),
// which the caller holds until the new file is written: a second run in that folder is failure
// 70. Before anything changes, the folder and the file must be writable (else the host error's
// failure) and no other run may hold the file (70). A file that rules.showsWorth keeps is then
// renamed to backupName beside itself, replacing an older backup, in one atomic step; one that
// it does not is removed, and the backup stays. Either way an empty file of the same mode takes
// its name, so that resolved still names the file to be opened for output. A file at the
// backup's name that rules.mayBeReplaced refuses is failure 58, with nothing changed. With
// rules.keepsTheFile the file is not touched: a copy of it, made whole and durable under another
// name first, replaces the backup in one atomic step. Nothing
// is renamed when there is no file; a device at the name is neither locked nor renamed. A
// rename the host refuses is its host error's failure.
[[nodiscard]] UniqueFd KeepPreviousVersion(const ResolvedName& resolved,
                                           std::string_view backupName, const BackupRules& rules,
                                           const CallSite& site = CallSite::current());

}  // namespace qx
