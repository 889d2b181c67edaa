// The disk of a drive whose place is an ISO 9660 image or an optical drive with no mount: the
// recorded names as short names (made 8.3 by the short-name rule where they are longer), the
// Rock Ridge or Joliet names as real names, sizes, and the recorded dates and times; hidden and
// associated files left out of the listing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/iso_volume.h"

namespace qx {

// An ISO 9660 volume opened for a drive.
struct IsoDrive {
  std::unique_ptr<IsoVolume> volume;
};

// One directory of an ISO 9660 volume, read once.
class IsoDiskDirectory final : public DiskDirectory {
 public:
  // The directory at `extent` (with its Joliet twin `joliet`, when known) whose ancestors'
  // first blocks, the root's first, are `ancestry`.
  IsoDiskDirectory(std::shared_ptr<IsoDrive> drive, std::vector<uint32_t> ancestry,
                   IsoExtent extent, std::optional<IsoExtent> joliet);

  size_t Size() const override { return entries_.size(); }
  std::string ShortNameOf(size_t position) const override { return shortNames_[position]; }
  std::string_view RealNameOf(size_t position) const override;
  bool IsShown(size_t position) const override { return !entries_[position].IsLeftOut(); }
  EntryStatus StatusOf(size_t position) const override;
  size_t Find(std::string_view component, size_t hint) const override;
  OpenedChild Open(size_t position) const override;
  std::shared_ptr<DiskDirectory> Reopened() const override;
  EntryStatus OwnStatus() const override;
  uint64_t BytesFree() const override { return 0; }

 protected:
  int Read() override;

 private:
  std::shared_ptr<IsoDrive> drive_;
  std::vector<uint32_t> ancestry_;  // the first blocks from the root's down to the parent's
  IsoExtent extent_;
  std::optional<IsoExtent> joliet_;
  std::vector<IsoEntry> entries_;
  std::vector<std::string> shortNames_;  // by position
};

// How opening a place as an ISO 9660 volume ended.
struct IsoOpening {
  std::unique_ptr<DiskReader> reader;  // when opened
  IsoError error = IsoError::kNone;    // kNotIso: the place holds no ISO 9660 or UDF disc
};

// The disk of a drive read as an ISO 9660 volume.
class IsoDiskReader final : public DiskReader {
 public:
  // Opens the ISO 9660 volume at `place`, read only, and reads its root directory.
  static IsoOpening Open(const std::string& place);

  std::unique_ptr<DiskDirectory> OpenRoot() override;
  std::string Label() override { return drive_->volume->Layout().volumeId; }
  std::string Serial() const override { return {}; }
  DiskIdentity Identity() override;
  bool StillThere() const override;
  bool SameRootAs(const DiskReader& other) const override;

 private:
  IsoDiskReader(std::string place, UniqueFd fd, const struct stat& opened,
                std::shared_ptr<IsoDrive> drive)
      : place_(std::move(place)), fd_(std::move(fd)), opened_(opened), drive_(std::move(drive)) {}

  std::string place_;
  UniqueFd fd_;         // the image or device, for its size now
  struct stat opened_;  // the status of the file or device node when it was opened
  std::shared_ptr<IsoDrive> drive_;
};

}  // namespace qx
