// The disk of a drive whose place is a FAT volume read straight from its image file or
// unmounted device: the stored short names, the long names as real names, sizes, and dates and
// times as stored; hidden and system entries and the label left out of the listing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "qxcmd/code_page.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/fat_directory.h"
#include "qxcmd/fat_volume.h"

namespace qx {

// A FAT volume opened for a drive, with what every listing of it needs.
struct FatDrive {
  std::unique_ptr<FatVolume> volume;
  CodePage codePage;
  std::string label;   // from the root's label entry, else the boot sector
  std::string serial;  // "1A2B-3C4D", empty without one
};

// One directory of a FAT volume, read once from its cluster chain.
class FatDiskDirectory final : public DiskDirectory {
 public:
  // The root directory of `drive` (`self` empty), or the directory `self` whose ancestors'
  // first clusters, the root's first, are `ancestry`.
  FatDiskDirectory(std::shared_ptr<FatDrive> drive, std::vector<uint32_t> ancestry,
                   std::optional<FatEntry> self);

  size_t Size() const override { return entries_.size(); }
  std::string ShortNameOf(size_t position) const override;
  std::string_view RealNameOf(size_t position) const override;
  bool IsShown(size_t position) const override;
  bool IsDot(size_t position) const override { return entries_[position].dot; }
  EntryStatus StatusOf(size_t position) const override;
  size_t Find(std::string_view component, size_t hint) const override;
  OpenedChild Open(size_t position) const override;
  std::shared_ptr<DiskDirectory> Reopened() const override;
  bool StoresDotEntries() const override { return true; }
  EntryStatus OwnStatus() const override;
  uint64_t BytesFree() const override;

 protected:
  int Read() override;

 private:
  std::shared_ptr<FatDrive> drive_;
  std::vector<uint32_t> ancestry_;  // the first clusters from the root's down to the parent's
  std::optional<FatEntry> self_;    // its entry in its parent; nothing for the root
  std::vector<FatEntry> entries_;
};

// The disk of a drive read as a FAT volume.
class FatDiskReader final : public DiskReader {
 public:
  // Opens the FAT volume at `place`, read only; nullptr when it cannot be opened or read as
  // one, or its root directory cannot be read.
  static std::unique_ptr<FatDiskReader> Open(const std::string& place);

  std::unique_ptr<DiskDirectory> OpenRoot() override;
  std::string Label() override { return drive_->label; }
  std::string Serial() const override { return drive_->serial; }
  DiskIdentity Identity() override { return {"fat " + drive_->serial + " " + drive_->label}; }
  bool StillThere() const override;
  bool SameRootAs(const DiskReader& other) const override;

 private:
  FatDiskReader(std::string place, UniqueFd fd, const struct stat& opened,
                std::shared_ptr<FatDrive> drive)
      : place_(std::move(place)), fd_(std::move(fd)), opened_(opened), drive_(std::move(drive)) {}

  std::string place_;
  UniqueFd fd_;         // the image or device, for its size now
  struct stat opened_;  // the status of the file or device node when it was opened
  std::shared_ptr<FatDrive> drive_;
};

}  // namespace qx
