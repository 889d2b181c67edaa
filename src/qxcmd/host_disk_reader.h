// The disk of a drive whose place is a host folder, or a device read through its mount: its
// directories read with the host's calls, short names made up for its entries.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "qxcmd/directory_reader.h"
#include "qxcmd/disk_reader.h"
#include "qxcmd/drive_map.h"

namespace qx {

// One host directory, opened, with its visible entries.
class HostDirectory final : public DiskDirectory {
 public:
  // The directory `fd` on a drive whose root lies on `driveDevice`.
  HostDirectory(UniqueFd fd, dev_t driveDevice) : fd_(std::move(fd)), driveDevice_(driveDevice) {}

  size_t Size() const override { return entries_.Size(); }
  std::string ShortNameOf(size_t position) const override;
  std::string_view RealNameOf(size_t position) const override;
  EntryStatus StatusOf(size_t position) const override;
  size_t Find(std::string_view component, size_t hint) const override;
  OpenedChild Open(size_t position) const override;
  std::unique_ptr<DiskDirectory> Reopened() const override;
  EntryStatus OwnStatus() const override;
  uint64_t BytesFree() const override;

 protected:
  int Read() override;

 private:
  UniqueFd fd_;
  dev_t driveDevice_;  // directories on other devices are mount points
  DirectoryEntries entries_;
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
