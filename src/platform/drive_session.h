// The run's session with its drive: the interpreter library's session, in which the built-in
// interpreter runs its commands and which knows the disk in the drive. The run owns it and
// tells it when each disk starts and ends.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"
#include "platform/host_path.h"
#include "qxcmd/command_session.h"

namespace qx {

// The session with the drive for a whole run: the directories kept between commands, the
// drive as looked up for the disk, and the identity of the disk's volume.
class DriveSession {
 public:
  DriveSession() = default;
  DriveSession(const DriveSession&) = delete;
  DriveSession& operator=(const DriveSession&) = delete;

  // A disk starts: its drive is looked up at its first listing and the volume found recorded,
  // and whether its commands run in this process is settled for all of them.
  void StartDisk();

  // The disk is done: nothing of it is held any more, so that the medium can be changed.
  void EndDisk();

  // Whether commands run in this process (see UsesBuiltInInterpreter): as settled when the
  // disk started, and outside a disk as COMSPEC says at the time.
  bool RunsCommandsBuiltIn() const;

  // Whether the drive of `command` holds the disk's volume, or nothing that could be taken for
  // another: it is not ready, or the command names no drive.
  // No file descriptor left for the look-up is failure 67.
  bool HoldsTheDisk(std::string_view command, const CallSite& site = CallSite::current());

  // The interpreter library's session.
  CommandSession& Commands() { return commands_; }

  // Before `command` goes to an interpreter of its own: when its drive holds another volume
  // than the disk's, says so on the screen and puts "Abort, Retry, Fail?" to the user (Abort
  // at once in batch use, failure 71); Retry looks again. Gives whether the command is to run:
  // false after Fail.
  bool ConfirmDisk(Console& console, std::string_view command,
                   const CallSite& site = CallSite::current());

 private:
  // Checks the drive of `letter` for the disk; no file descriptor left is failure 67.
  DiskCheck Check(char letter, DriveRoot& drive, const CallSite& site);

  CommandSession commands_;
  // Whether the disk's commands run in this process, once it has started: the environment is
  // not asked again for every folder.
  std::optional<bool> builtInForDisk_;
};

}  // namespace qx
