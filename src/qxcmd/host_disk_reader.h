// The disk of a drive whose place is a host folder, or a device read through its mount: its
// directories read with the host's calls, short names made up for its entries.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"
#include "qxcmd/directory_reader.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/drive_map.h"
#include "qxcmd/iso_disk_reader.h"

namespace qx {

// What the directories of one root opened share: they lie on one filesystem, so its type and
// its bytes free are asked once for all of them.
struct HostVolume {
  dev_t device = 0;                // directories on other devices are mount points
  bool mountedFat = false;         // the filesystem is FAT, mounted: its short names are stored
  bool heldInMemory = false;       // the filesystem is in memory (tmpfs, ramfs): nothing to warm
  std::shared_ptr<IsoDrive> disc;  // a mounted ISO 9660 disc read straight for its short names
  mutable std::optional<uint64_t> bytesFree;  // asked at the first summary line, then kept
};

// One host directory, opened, with its visible entries. On a mounted FAT filesystem the short
// names are those stored on the disk, as the FAT driver gives them; on a mounted ISO 9660 disc
// those of its primary directory, read from the disc; elsewhere they are made up.
class HostDirectory final : public DiskDirectory {
 public:
  // The directory `fd`, just opened (its offset at its start) and found by fstat to have the
  // status `own`, on the volume `volume`.
  HostDirectory(UniqueFd fd, const struct stat& own, std::shared_ptr<const HostVolume> volume);
  // The directory `fd`, just opened, whose status its parent's listing read moments before
  // and found modified at `modified`; it cannot tell whether it changed since it was opened.
  HostDirectory(UniqueFd fd, time_t modified, std::shared_ptr<const HostVolume> volume);

  size_t Size() const override { return entries_.Size(); }
  std::string ShortNameOf(size_t position) const override;
  std::string_view RealNameOf(size_t position) const override;
  EntryStatus StatusOf(size_t position) const override;
  size_t Find(std::string_view component, size_t hint) const override;
  OpenedChild Open(size_t position) const override;
  std::shared_ptr<DiskDirectory> Reopened() const override;
  EntryStatus OwnStatus() const override;
  bool UnchangedSinceOpened() const override;
  uint64_t BytesFree() const override;
  std::unique_ptr<FolderReadAhead> StartReadAhead(int threads) const override;

  // Takes the short names from `twin`, the same directory read straight from the mounted disc.
  void SetDiscTwin(std::shared_ptr<DiskDirectory> twin) { twin_ = std::move(twin); }

 protected:
  int Read() override;

 private:
  // Reads the short names that a mounted FAT filesystem stores for the entries, by real name;
  // leaves none where the filesystem gives none.
  void ReadStoredShortNames();

  // Takes the short names of the disc twin's entries, by real name; leaves none unless every
  // entry is found there.
  void TakeDiscShortNames();

  // A directory among the entries, as the listing's status read found it.
  struct SeenDirectory {
    uint32_t position;
    bool taken;  // whether a child was opened with it: the next one reads its own
    time_t modified;
  };
  // Keeps the status just read of the entry at position when it is a directory of the drive;
  // a pass over the entries from the start again forgets the earlier pass.
  void NoteSeen(size_t position, const EntryStatus& status) const;
  // Takes the status of the directory at position as the last pass saw it, when that is recent
  // and was not taken before; else nothing.
  const SeenDirectory* TakeSeen(size_t position) const;

  UniqueFd fd_;
  std::shared_ptr<const HostVolume> volume_;
  struct stat opened_;   // the status of the directory as it was opened
  EntryStatus own_;      // the same, as its "." line shows it
  timespec openedAt_{};  // the clock when it was opened
  bool atStart_ = true;  // nothing read yet from the descriptor: no rewind needed
  DirectoryEntries entries_;
  std::unordered_map<std::string, std::string> stored_;  // real name to stored short name
  std::shared_ptr<DiskDirectory> twin_;                  // the directory read from the disc
  std::unordered_map<std::string, size_t> twinAt_;       // real name to position in twin_
  mutable std::vector<SeenDirectory> seen_;  // by position, from the last pass's status reads
  mutable timespec seenSince_{};             // the coarse clock before that pass's first
};

// The disk of a ready drive that is not read as a FAT volume.
class HostDiskReader final : public DiskReader {
 public:
  // Reads the drive `drive`, just looked up and ready.
  explicit HostDiskReader(DriveRoot drive);

  std::unique_ptr<DiskDirectory> OpenRoot() override;
  std::string Label() override;
  std::string Serial() const override { return ""; }
  DiskIdentity Identity() override;
  bool StillThere() const override;
  bool SameRootAs(const DiskReader& other) const override;

 private:
  DriveRoot drive_;
  uint64_t mountId_ = 0;  // the mount that holds the drive's root; 0 when not known
  std::optional<std::string> label_;
};

}  // namespace qx
