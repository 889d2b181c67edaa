// Reading the directories of a drive: their visible entries with short names, and the
// directory that a DIR path names, reached by short or real names without leaving the drive.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/listing_line.h"
#include "qxcmd/name_arena.h"
#include "qxcmd/short_name.h"

namespace qx {

// One entry as a listing line shows it.
struct ListedEntry : EntryStatus {
  std::string shortName;  // its 8.3 name in its directory
};

// The status of the entry `name` of the directory `dirFd`, links not followed; a directory on
// another device than `driveDevice` is a mount point.
EntryStatus ReadEntryStatus(int dirFd, const char* name, dev_t driveDevice);

// The visible entries of one directory (names not beginning with "."), sorted by the bytes of
// their names, with short names. Each entry costs its name and eight bytes, and its short name
// in a directory of up to kKeptShortNames entries, so that a directory of a hundred thousand
// entries is read in a few megabytes.
class DirectoryEntries {
 public:
  DirectoryEntries() = default;
  DirectoryEntries(const DirectoryEntries&) = delete;
  DirectoryEntries& operator=(const DirectoryEntries&) = delete;
  // Gives the room of its tables to the directories read after it on this thread.
  ~DirectoryEntries();

  // Reads the directory `dirFd` afresh from its start, rewound there first unless `atStart` says
  // nothing was read from it yet; returns 0, or the errno of a directory that cannot be read
  // (EOVERFLOW when its names do not fit in memory as stored).
  int Read(int dirFd, bool atStart = false);

  // The number of entries.
  size_t Size() const { return sorted_.size(); }

  // The real name of entry `position`, bytes unchanged, followed by a NUL.
  std::string_view RealName(size_t position) const { return names_.View(sorted_[position]); }

  // The 8.3 name of entry `position` in this directory.
  ShortName ShortNameOf(size_t position) const {
    if (!shortNames_.empty()) return shortNames_[position];
    // A path is looked up and then entered: the same entry's name is asked for twice running.
    if (position != lastPosition_) {
      last_ = ShortNameFor(RealName(position), numbers_[position]);
      lastPosition_ = position;
    }
    return last_;
  }

  // The most entries whose short names are kept as they were made; a larger directory has its
  // short names made again from their numbers, so that it costs no more than its names and
  // eight bytes an entry.
  static constexpr size_t kKeptShortNames = 65536;

 private:
  NameArena names_;
  std::vector<uint32_t> sorted_;            // offsets of the names in byte order of the names
  std::vector<uint32_t> numbers_;           // each sorted entry's short-name number
  std::vector<ShortName> shortNames_;       // each sorted entry's short name, in a small directory
  mutable size_t lastPosition_ = SIZE_MAX;  // the entry whose short name was made last
  mutable ShortName last_;                  // that short name
};

// The components of a DIR path: its parts between "\", empty ones left out.
std::vector<std::string_view> PathComponents(std::string_view path);

// Puts the components of `path` into `components`, whose room is used again.
void PathComponents(std::string_view path, std::vector<std::string_view>& components);

// Appends the components of `path` to `components`.
void AppendPathComponents(std::string_view path, std::vector<std::string_view>& components);

// The position of the entry that the DIR path component `component` names: the entry whose
// short name equals it without regard to case, else the one whose real name equals it
// exactly; Size() when none does. The search for the short name starts at `hint`, so that
// entries named in their listed order are found at once.
size_t FindEntry(const DirectoryEntries& entries, std::string_view component, size_t hint = 0);

// Thrown when a directory cannot be opened because the process or the system has no file
// descriptor left (EMFILE, ENFILE): neither the drive nor the entry is at fault.
struct TooManyOpenFiles {};

// Throws TooManyOpenFiles when `error` says no file descriptor is left.
void ThrowIfOutOfDescriptors(int error);

// Whether the errno of a failed call on an entry says the entry is gone.
bool EntryIsGone(int error);

// How an open (or the status of the open directory) that failed with `error` ends a look-up.
PathStatus OpenRefusal(int error);

// How a directory's read that failed with `error` ends a look-up; EBADF is a directory opened
// as a path only, since it may not be read.
PathStatus ReadRefusal(int error);

// A child directory opened by its real name, or why it could not be.
struct ChildDirectory {
  PathStatus status = PathStatus::kNotFound;
  bool namesEntry = false;  // a failure shows the entry's short name, not the component
  bool ownRead = false;     // whether `own` was read from the child once it was opened
  UniqueFd fd;              // the child, when found
  struct stat own {};       // its own status, when ownRead
};

// Opens the child `realName` of the directory `parentFd`, links not followed. A link, a file or
// anything else the open refuses is not found (or denied, when the open says so), as is a
// directory on another device than `driveDevice`. `seenOnDrive` says that the parent's listing
// has just found the entry a directory of that device: then an open that crosses no mount
// point needs no status of the child to tell (ownRead stays false). Every look-up of a path on
// a host drive goes down through here.
ChildDirectory OpenChildDirectory(int parentFd, const char* realName, dev_t driveDevice,
                                  bool seenOnDrive = false);

}  // namespace qx
