/*
 * Serves a FAT volume as a disk of directories that can be walked, on top of the volume reader and
 * the record parser. Opening a reader proves that the root can be read and fixes the label and
 * serial; the directories handed out later share that one opened volume. A directory object starts
 * without entries and gets them in Read, after which the methods that take a position index into
 * that stored list. Opening a child passes down the chain of first clusters above it, which is how
 * a folder that contains itself is caught.
 */
#include "qxcmd/fat_disk_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qxcmd/directory_reader.h"
#include "qxcmd/image_place.h"

namespace qx {
namespace {

// The errno that a volume's read error stands for: a damaged volume is an I/O error.
int ErrnoOf(FatError error, const FatVolume& volume) {
  // The system's own errno is kept when the volume recorded one; other failures become EIO.
  if (error == FatError::kNone) return 0;
  if (error == FatError::kReadFailed && volume.ReadErrno() != 0) return volume.ReadErrno();
  return EIO;
}

}  // namespace

FatDiskDirectory::FatDiskDirectory(std::shared_ptr<FatDrive> drive, std::vector<uint32_t> ancestry,
                                   std::optional<FatEntry> self)
    : drive_(std::move(drive)), ancestry_(std::move(ancestry)), self_(std::move(self)) {}

std::string FatDiskDirectory::ShortNameOf(size_t position) const {
  return entries_[position].shortName;
}

std::string_view FatDiskDirectory::RealNameOf(size_t position) const {
  return entries_[position].RealName();
}

bool FatDiskDirectory::IsShown(size_t position) const {
  const FatEntry& entry = entries_[position];
  // The root has no self_, so a stray "." or ".." stored there stays out of the listing, while a
  // subdirectory shows both.
  return !entry.IsLeftOut() && !(entry.dot && !self_);
}

EntryStatus FatDiskDirectory::StatusOf(size_t position) const {
  const FatEntry& entry = entries_[position];
  EntryStatus status;
  status.kind = entry.IsDirectory() ? ListedKind::kDirectory : ListedKind::kFile;
  status.size = entry.IsDirectory() ? 0 : entry.size;
  status.hasStatus = true;
  const FatTimestamp& stamp = entry.modified;
  // The stored seconds are dropped here.
  status.stored =
      StoredTime{stamp.Year(), stamp.Month(), stamp.Day(), stamp.Hour(), stamp.Minute()};
  return status;
}

size_t FatDiskDirectory::Find(std::string_view component, size_t /*hint*/) const {
  return FindFatEntry(entries_, component);
}

OpenedChild FatDiskDirectory::Open(size_t position) const {
  const FatEntry& entry = entries_[position];
  OpenedChild child;
  child.namesEntry = true;
  // Files, the label and the dot entries return with namesEntry set but no directory: the name
  // exists, yet cannot be entered this way.
  if (!entry.IsDirectory() || entry.dot || entry.IsLabel()) return child;
  std::vector<uint32_t> ancestry = ancestry_;
  // This directory's own first cluster joins the list, so an entry pointing back at it is caught
  // too. With a FAT32 root at cluster 2 and this folder at 5, the list is 2, 5, and a child
  // starting at either is refused.
  ancestry.push_back(self_ ? self_->firstCluster : drive_->volume->Layout().rootCluster);
  // A folder whose first cluster is one of its ancestors' would hold itself: the volume is
  // damaged, and a walk into it would never end.
  if (entry.firstCluster == kFatRootCluster ||
      std::find(ancestry.begin(), ancestry.end(), entry.firstCluster) != ancestry.end()) {
    child.status = PathStatus::kNotReady;
    return child;
  }
  child.status = PathStatus::kFound;
  child.directory = std::make_shared<FatDiskDirectory>(drive_, std::move(ancestry), entry);
  return child;
}

std::shared_ptr<DiskDirectory> FatDiskDirectory::Reopened() const {
  return std::make_shared<FatDiskDirectory>(drive_, ancestry_, self_);
}

EntryStatus FatDiskDirectory::OwnStatus() const {
  EntryStatus own;
  own.kind = ListedKind::kDirectory;
  return own;
}

uint64_t FatDiskDirectory::BytesFree() const {
  // Counted once, when the directory was read.
  uint64_t bytes = 0;
  // On failure the volume leaves bytes untouched, so the result is then 0.
  drive_->volume->BytesFree(bytes);
  return bytes;
}

int FatDiskDirectory::Read() {
  FatVolume& volume = *drive_->volume;
  FatDirectory read = self_ ? ReadFatSubdirectory(volume, drive_->codePage, *self_)
                            : ReadFatRoot(volume, drive_->codePage);
  if (int error = ErrnoOf(read.error, volume); error != 0) return error;
  // The summary's count of free clusters is read with the first directory, so that a FAT that
  // cannot be read leaves the drive not ready before a listing begins.
  uint64_t bytes = 0;
  if (int error = ErrnoOf(volume.BytesFree(bytes), volume); error != 0) return error;
  // Replaced last, so a failed read leaves the earlier entries as they were.
  entries_ = std::move(read.entries);
  return 0;
}

std::unique_ptr<FatDiskReader> FatDiskReader::Open(const std::string& place) {
  std::optional<CodePage> codePage = CodePage::FromEnvironment();
  if (!codePage) codePage = CodePage::Named(kDefaultCodePage);
  if (!codePage) return nullptr;
  UniqueFd fd(::open(place.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) ThrowIfOutOfDescriptors(errno);
  struct stat opened {};
  if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) return nullptr;
  // FatVolume::Open takes ownership of fd, so a duplicate is made first to keep the image
  // reachable for StillThere. Both share one file offset, which does no harm because the volume
  // reads with pread.
  UniqueFd sizeFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!sizeFd.Valid()) ThrowIfOutOfDescriptors(errno);
  FatVolume::Opening opening = FatVolume::Open(std::move(fd));
  if (!opening.volume || !sizeFd.Valid()) return nullptr;
  FatDirectory root = ReadFatRoot(*opening.volume, *codePage);
  if (root.error != FatError::kNone) return nullptr;
  auto drive =
      std::make_shared<FatDrive>(FatDrive{std::move(opening.volume), std::move(*codePage), "", ""});
  // The volume has moved into drive by now, so label and serial must be taken through it;
  // opening.volume is null.
  drive->label = FatVolumeLabel(*drive->volume, drive->codePage, root.entries);
  drive->serial = FatSerialText(drive->volume->Layout());
  return std::unique_ptr<FatDiskReader>(
      new FatDiskReader(place, std::move(sizeFd), opened, std::move(drive)));
}

std::unique_ptr<DiskDirectory> FatDiskReader::OpenRoot() {
  return std::make_unique<FatDiskDirectory>(drive_, std::vector<uint32_t>{}, std::nullopt);
}

bool FatDiskReader::StillThere() const {
  return ImageStillThere(place_, opened_, fd_.Get(), drive_->volume->FileSize());
}

bool FatDiskReader::SameRootAs(const DiskReader& other) const {
  // The cast gives null for another kind of reader, which therefore never counts as the same root.
  const auto* fat = dynamic_cast<const FatDiskReader*>(&other);
  return fat != nullptr && SameImage(place_, opened_, fat->place_, fat->opened_);
}

}  // namespace qx
