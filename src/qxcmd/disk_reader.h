// A disk as the interpreter reads it, whatever holds it: a host folder or mounted filesystem, or
// an ISO 9660 or FAT volume read straight from its image file or unmounted device. The look-up of a
// DIR path, the listing, the label and the identity of the volume all go through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qxcmd/folder_read_ahead.h"
#include "qxcmd/listing_line.h"

namespace qx {

// What tells one volume from another (see ResolveDrive).
struct DiskIdentity {
  std::string
      key;  // "uuid ...", "fat SERIAL LABEL", "iso CREATED LABEL" or "inode MAJOR:MINOR INODE"

  bool operator==(const DiskIdentity&) const = default;
};

// How the look-up of a DIR path ended: found; not there (a race: the entry is gone); refused
// for lack of permission; or broken off by the medium (an I/O error, the stick pulled out, a
// damaged volume), so that the drive is not ready.
enum class PathStatus { kFound, kNotFound, kAccessDenied, kNotReady };

class DiskDirectory;

// A child directory opened, or why it could not be.
struct OpenedChild {
  PathStatus status = PathStatus::kNotFound;
  bool namesEntry = false;  // a failure shows the entry's short name, not the component typed
  std::shared_ptr<DiskDirectory> directory;  // when found
};

// One directory of a disk, opened: its entries, read once, in the order the listing shows them,
// each with its short name, real name and status.
class DiskDirectory {
 public:
  virtual ~DiskDirectory() = default;

  // Reads the entries unless done before; gives 0, or the errno of a directory that cannot be
  // read (EIO for a damaged one), which stays the answer.
  int ReadEntries() {
    if (readError_ < 0) readError_ = Read();
    return readError_;
  }

  // 0 once read, the errno of a failed read, -1 before any read.
  int ReadError() const { return readError_; }

  // The number of entries read.
  virtual size_t Size() const = 0;

  // The 8.3 name of entry `position`, as the listing shows it.
  virtual std::string ShortNameOf(size_t position) const = 0;

  // The real name of entry `position`, bytes as the disk gives them.
  virtual std::string_view RealNameOf(size_t position) const = 0;

  // Whether the listing shows entry `position` (MS-DOS leaves hidden and system ones out).
  virtual bool IsShown(size_t /*position*/) const { return true; }

  // Whether entry `position` is a stored "." or "..", which shows no real path.
  virtual bool IsDot(size_t /*position*/) const { return false; }

  // The status of entry `position` as its listing line shows it, read when the line is made.
  virtual EntryStatus StatusOf(size_t position) const = 0;

  // The position of the entry that the DIR path component `component` names: the one whose
  // short name equals it without regard to case, else the one whose real name equals it
  // exactly; Size() when none does. The search starts at `hint`.
  virtual size_t Find(std::string_view component, size_t hint) const = 0;

  // Opens the child directory at `position`; anything that is not a directory of the same
  // volume is not found.
  virtual OpenedChild Open(size_t position) const = 0;

  // This directory opened again, its entries to be read afresh.
  virtual std::shared_ptr<DiskDirectory> Reopened() const = 0;

  // Whether its "." and ".." are stored among its entries; else the listing makes their lines.
  virtual bool StoresDotEntries() const { return false; }

  // The status of the directory itself, for the dot lines that the listing makes.
  virtual EntryStatus OwnStatus() const = 0;

  // Whether the directory is known to hold the same entries as when it was opened, so that the
  // entries read then may be listed again without reading it again.
  virtual bool UnchangedSinceOpened() const { return false; }

  // The bytes free on its volume, for the summary line.
  virtual uint64_t BytesFree() const = 0;

  // A read-ahead of the folders below this one with `threads` threads, where warming the
  // kernel's caches ahead of the walk can gain: nullptr for a volume with a cache of its own or
  // held in memory.
  virtual std::unique_ptr<FolderReadAhead> StartReadAhead(int /*threads*/) const { return nullptr; }

  std::string realPath;          // "/" and each real name from the drive's root, printable
  bool realPathDiffers = false;  // whether a real name of the path differs from its short one
  // The errno of an entry whose status read broke off as its lines were made, else 0.
  mutable int statusError = 0;

 protected:
  // Reads the entries: 0 or an errno.
  virtual int Read() = 0;

 private:
  int readError_ = -1;
};

// A volume in a drive, opened for a disk.
class DiskReader {
 public:
  virtual ~DiskReader() = default;

  // Opens the root directory; nullptr when it cannot be, and the drive is not ready.
  virtual std::unique_ptr<DiskDirectory> OpenRoot() = 0;

  // The volume's label, empty when it has none; probed once.
  virtual std::string Label() = 0;

  // The serial number as "1A2B-3C4D" when the listing shows one, else empty.
  virtual std::string Serial() const = 0;

  // What tells this volume from another.
  virtual DiskIdentity Identity() = 0;

  // Whether the volume still stands where it was opened, checked cheaply: no mount table and
  // no read of the volume.
  virtual bool StillThere() const = 0;

  // Whether `other`, opened later, reads the same root as this one.
  virtual bool SameRootAs(const DiskReader& other) const = 0;
};

}  // namespace qx
