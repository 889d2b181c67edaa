#include "qxcmd/host_disk_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/text.h"

namespace qx {
namespace {

// The mount ID that the kernel never hands to another mount (Linux 6.8 on); older kernels
// give the plain one, which a mount made after this one was unmounted may get again.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

// One statx of `path`, links followed, that also asks for the mount that holds it; false when
// the call fails.
bool StatusWithMount(const std::string& path, struct statx& status) {
  status = {};
  return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID_UNIQUE, &status) == 0;
}

// The mount ID in a status from StatusWithMount: the unique one where the kernel gives it, the
// plain one on older kernels, which give that whatever is asked; 0 when neither is known.
uint64_t MountIdIn(const struct statx& status) {
  return (status.stx_mask & (STATX_MNT_ID_UNIQUE | STATX_MNT_ID)) != 0 ? status.stx_mnt_id : 0;
}

uint64_t MountIdOf(const std::string& path) {
  struct statx status {};
  return StatusWithMount(path, status) ? MountIdIn(status) : 0;
}

// The filesystem's UUID (a FAT serial number is one) from its superblock; needs read access
// to the device.
std::optional<std::string> ProbedUuid(const std::string& devicePath, const std::string& type) {
  if (devicePath.empty()) return std::nullopt;
  return ProbeSuperblockValue(devicePath, type, "UUID").value;
}

// The UUID under which udev lists the device in /dev/disk/by-uuid, for a device this process
// may not read.
std::optional<std::string> UdevUuid(dev_t device) {
  DIR* folder = ::opendir("/dev/disk/by-uuid");
  if (folder == nullptr) return std::nullopt;
  std::optional<std::string> uuid;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = std::string("/dev/disk/by-uuid/") + entry->d_name;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
      uuid = UnescapeHex(entry->d_name);
      break;
    }
  }
  ::closedir(folder);
  return uuid;
}

// The disc of an ISO 9660 filesystem whose root is the drive's root, opened to read its primary
// directory: the device mounted, or the image file that a FUSE mount names as its source. Only
// a block device of the mount's own number or a regular file is opened (no FIFO or terminal
// that would block), read only; nothing when there is none or it holds no ISO 9660 volume.
std::shared_ptr<IsoDrive> MountedDisc(const DriveRoot& drive, bool fuse) {
  std::optional<DriveDevice> device = DeviceOfDrive(drive);
  if (!device) return nullptr;
  const std::string& path = fuse ? device->source : device->path;
  if (!path.starts_with("/")) return nullptr;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) ThrowIfOutOfDescriptors(errno);
  struct stat status {};
  if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0) return nullptr;
  const bool fits =
      fuse ? S_ISREG(status.st_mode) : S_ISBLK(status.st_mode) && status.st_rdev == device->number;
  if (!fits) return nullptr;
  IsoVolume::Opening opening = IsoVolume::Open(std::move(fd));
  if (!opening.volume) return nullptr;
  return std::make_shared<IsoDrive>(IsoDrive{std::move(opening.volume)});
}

}  // namespace

std::string HostDirectory::ShortNameOf(size_t position) const {
  if (!stored_.empty()) {
    if (auto found = stored_.find(std::string(entries_.RealName(position))); found != stored_.end())
      return found->second;
  }
  return ShownShortName(entries_.ShortNameOf(position));
}

std::string_view HostDirectory::RealNameOf(size_t position) const {
  return entries_.RealName(position);
}

HostDirectory::HostDirectory(UniqueFd fd, const struct stat& own,
                             std::shared_ptr<const HostVolume> volume)
    : fd_(std::move(fd)), volume_(std::move(volume)), opened_(own) {
  ::clock_gettime(CLOCK_REALTIME, &openedAt_);
  own_.kind = ListedKind::kDirectory;
  own_.modified = own.st_mtim.tv_sec;
  own_.hasStatus = true;
}

HostDirectory::HostDirectory(UniqueFd fd, time_t modified, std::shared_ptr<const HostVolume> volume)
    : fd_(std::move(fd)), volume_(std::move(volume)), opened_{} {
  // With no status of its own, opened_ and openedAt_ stay zero, which UnchangedSinceOpened
  // takes for a change it cannot rule out.
  own_.kind = ListedKind::kDirectory;
  own_.modified = modified;
  own_.hasStatus = true;
}

EntryStatus HostDirectory::StatusOf(size_t position) const {
  // RealName's view is NUL-ended.
  EntryStatus status =
      ReadEntryStatus(fd_.Get(), entries_.RealName(position).data(), volume_->device);
  NoteSeen(position, status);
  return status;
}

void HostDirectory::NoteSeen(size_t position, const EntryStatus& status) const {
  if (!seen_.empty() && seen_.back().position >= position) seen_.clear();
  if (status.kind != ListedKind::kDirectory || !status.hasStatus) return;
  // The clock is read before the pass's first directory is kept, so that every status of the
  // pass is at least as young as it says.
  if (seen_.empty()) ::clock_gettime(CLOCK_MONOTONIC_COARSE, &seenSince_);
  seen_.push_back({static_cast<uint32_t>(position), false, status.modified});
}

const HostDirectory::SeenDirectory* HostDirectory::TakeSeen(size_t position) const {
  // The status stands for the child only in the walk's own order: the first open right after
  // the listing. A status some seconds old, or one a child was opened with before, may no
  // longer be the directory's, which then reads its own, as when the listing read none.
  constexpr time_t kSeenLife = 2;
  auto found = std::lower_bound(
      seen_.begin(), seen_.end(), position,
      [](const SeenDirectory& seen, size_t wanted) { return seen.position < wanted; });
  if (found == seen_.end() || found->position != position || found->taken) return nullptr;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec - seenSince_.tv_sec >= kSeenLife) return nullptr;
  found->taken = true;
  return &*found;
}

size_t HostDirectory::Find(std::string_view component, size_t hint) const {
  if (stored_.empty()) return FindEntry(entries_, component, hint);
  // The stored short names are not the ones made up from the names: each is looked at.
  const size_t count = entries_.Size();
  for (size_t position = 0; position < count; ++position) {
    if (ShortNameMatches(component, ShortNameOf(position))) return position;
  }
  for (size_t position = 0; position < count; ++position) {
    if (entries_.RealName(position) == component) return position;
  }
  return count;
}

OpenedChild HostDirectory::Open(size_t position) const {
  const SeenDirectory* seen = TakeSeen(position);
  ChildDirectory child = OpenChildDirectory(fd_.Get(), entries_.RealName(position).data(),
                                            volume_->device, seen != nullptr);
  OpenedChild opened{child.status, child.namesEntry, nullptr};
  if (child.status == PathStatus::kFound) {
    // The status read to tell a mount point, or else the one the listing just read, is the one
    // its "." line shows. The directory and its count of owners in one allocation.
    auto directory =
        child.ownRead
            ? std::make_shared<HostDirectory>(std::move(child.fd), child.own, volume_)
            : std::make_shared<HostDirectory>(std::move(child.fd), seen->modified, volume_);
    if (!twinAt_.empty()) {
      const std::string_view name = entries_.RealName(position);
      if (auto found = twinAt_.find(std::string(name)); found != twinAt_.end()) {
        directory->SetDiscTwin(twin_->Open(found->second).directory);
      }
    }
    opened.directory = std::move(directory);
  }
  return opened;
}

std::shared_ptr<DiskDirectory> HostDirectory::Reopened() const {
  UniqueFd fd(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!fd.Valid()) ThrowIfOutOfDescriptors(errno);
  // A directory listed again shows its status as it is now. The copy shares the offset, which
  // the earlier read left at the end.
  struct stat own {};
  if (::fstat(fd.Get(), &own) != 0) own = {};
  auto directory = std::make_shared<HostDirectory>(std::move(fd), own, volume_);
  directory->atStart_ = false;
  if (own.st_ino == 0) directory->own_.hasStatus = false;
  if (twin_) directory->SetDiscTwin(twin_->Reopened());
  return directory;
}

EntryStatus HostDirectory::OwnStatus() const {
  return own_;
}

bool HostDirectory::UnchangedSinceOpened() const {
  // An entry added, removed or renamed stamps the directory's change time. The stamp is coarse
  // (two seconds on FAT), so only a directory whose last change lies well before it was opened
  // can tell a change since from none.
  constexpr time_t kStampMargin = 3;
  struct stat now {};
  if (!own_.hasStatus || opened_.st_ctim.tv_sec + kStampMargin > openedAt_.tv_sec ||
      ::fstat(fd_.Get(), &now) != 0) {
    return false;
  }
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return now.st_ino == opened_.st_ino && now.st_dev == opened_.st_dev &&
         same(now.st_mtim, opened_.st_mtim) && same(now.st_ctim, opened_.st_ctim);
}

uint64_t HostDirectory::BytesFree() const {
  // Asked once for all the directories of the root opened: listings of one disk show one figure.
  if (!volume_->bytesFree) {
    struct statvfs space {};
    volume_->bytesFree = ::fstatvfs(fd_.Get(), &space) != 0
                             ? 0
                             : static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  }
  return *volume_->bytesFree;
}

std::unique_ptr<FolderReadAhead> HostDirectory::StartReadAhead(int threads) const {
  if (volume_->heldInMemory) return nullptr;
  UniqueFd copy(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.Valid()) return nullptr;
  return FolderReadAhead::Start(std::move(copy), threads);
}

int HostDirectory::Read() {
  // The positions are those of the entries read now.
  seen_.clear();
  const int error = entries_.Read(fd_.Get(), atStart_);
  atStart_ = false;
  if (error == 0 && volume_->mountedFat) ReadStoredShortNames();
  if (error == 0 && twin_) TakeDiscShortNames();
  return error;
}

void HostDirectory::TakeDiscShortNames() {
  stored_.clear();
  twinAt_.clear();
  if (twin_->ReadEntries() != 0) return;
  // The entries shown come first: a relocated directory's own record, which is left out, has
  // the real name of the link that stands for it.
  for (int shown = 1; shown >= 0; --shown) {
    for (size_t i = 0; i < twin_->Size(); ++i) {
      if (twin_->IsShown(i) == (shown == 1)) twinAt_.emplace(std::string(twin_->RealNameOf(i)), i);
    }
  }
  // A mount without long names shows the recorded names in lower case.
  std::unordered_map<std::string, size_t> byEntry;
  for (size_t position = 0; position < entries_.Size(); ++position) {
    std::string name(entries_.RealName(position));
    auto found = twinAt_.find(name);
    if (found == twinAt_.end()) {
      std::string upper = name;
      for (char& c : upper)
        c = UpperAscii(c);
      found = twinAt_.find(upper);
    }
    // A directory that is not the disc's, in part or whole, keeps the names made up.
    if (found == twinAt_.end()) {
      twinAt_.clear();
      return;
    }
    byEntry.emplace(name, found->second);
  }
  twinAt_ = std::move(byEntry);
  for (const auto& [name, at] : twinAt_)
    stored_.emplace(name, twin_->ShortNameOf(at));
}

void HostDirectory::ReadStoredShortNames() {
  stored_.clear();
  if (::lseek(fd_.Get(), 0, SEEK_SET) < 0) return;
  // Each call gives one entry: its short name, and its long name when it has one.
  struct __fat_dirent both[2]{};
  for (;;) {
    const int got = ::ioctl(fd_.Get(), VFAT_IOCTL_READDIR_BOTH, both);
    if (got <= 0) break;
    const std::string shortName(both[0].d_name, both[0].d_reclen);
    const std::string realName =
        both[1].d_reclen > 0 ? std::string(both[1].d_name, both[1].d_reclen) : shortName;
    if (realName.empty() || realName[0] == '.') continue;
    // The driver shows a short name in lower case when the entry's case flags ask for it;
    // MS-DOS shows it as stored, in upper case.
    std::string upper = shortName;
    for (char& c : upper)
      c = UpperAscii(c);
    stored_.emplace(realName, std::move(upper));
  }
  // A directory read only in part keeps the names made up, which are at least its own.
  if (stored_.size() != entries_.Size()) stored_.clear();
}

HostDiskReader::HostDiskReader(DriveRoot drive)
    : drive_(std::move(drive)), mountId_(MountIdOf(drive_.rootPath)) {}

std::unique_ptr<DiskDirectory> HostDiskReader::OpenRoot() {
  int fd = ::open(drive_.rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowIfOutOfDescriptors(errno);
  // Only a root that may not be read is listed as such (opened as a path only, its read gives
  // EBADF); any other failure (an I/O error, the place gone) leaves the drive not ready.
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    fd = ::open(drive_.rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  UniqueFd root(fd);
  // Without the root's device every directory would look like a mount point.
  struct stat status {};
  if (!root.Valid() || ::fstat(root.Get(), &status) != 0) return nullptr;
  // Every directory below lies on the root's filesystem: its type is asked once.
  auto volume = std::make_shared<HostVolume>();
  volume->device = status.st_dev;
  struct statfs filesystem {};
  if (::fstatfs(root.Get(), &filesystem) == 0) {
    volume->mountedFat = filesystem.f_type == MSDOS_SUPER_MAGIC;
    volume->heldInMemory = filesystem.f_type == TMPFS_MAGIC || filesystem.f_type == RAMFS_MAGIC;
    if (filesystem.f_type == ISOFS_SUPER_MAGIC || filesystem.f_type == FUSE_SUPER_MAGIC) {
      volume->disc = MountedDisc(drive_, filesystem.f_type == FUSE_SUPER_MAGIC);
    }
  }
  auto directory = std::make_unique<HostDirectory>(std::move(root), status, volume);
  if (volume->disc) {
    const IsoLayout& layout = volume->disc->volume->Layout();
    directory->SetDiscTwin(std::make_unique<IsoDiskDirectory>(
        volume->disc, std::vector<uint32_t>{}, layout.primaryRoot, layout.jolietRoot));
  }
  return directory;
}

std::string HostDiskReader::Label() {
  if (!label_) label_ = FilesystemLabel(drive_);
  return *label_;
}

DiskIdentity HostDiskReader::Identity() {
  // Major 0 numbers belong to filesystems without a device (tmpfs, overlay).
  if (std::optional<DriveDevice> device = DeviceOfDrive(drive_); device && major(device->number)) {
    std::optional<std::string> uuid = ProbedUuid(device->path, device->type);
    if (!uuid) uuid = UdevUuid(device->number);
    if (uuid) return {"uuid " + *uuid};
  }
  return {"inode " + std::to_string(major(drive_.rootDevice)) + ":" +
          std::to_string(minor(drive_.rootDevice)) + " " + std::to_string(drive_.rootInode)};
}

bool HostDiskReader::StillThere() const {
  if (drive_.rootInode == 0 || mountId_ == 0) return false;
  // A folder that is its own root is looked at once: the root's status says all.
  struct statx root {};
  if (!StatusWithMount(drive_.rootPath, root)) return false;
  if (drive_.placeIsDevice || drive_.place != drive_.rootPath) {
    struct stat status {};
    if (::stat(drive_.place.c_str(), &status) != 0) return false;
    if (drive_.placeIsDevice ? !S_ISBLK(status.st_mode) || status.st_rdev != drive_.device
                             : !S_ISDIR(status.st_mode)) {
      return false;
    }
  } else if (!S_ISDIR(root.stx_mode)) {
    return false;
  }
  return makedev(root.stx_dev_major, root.stx_dev_minor) == drive_.rootDevice &&
         root.stx_ino == drive_.rootInode && MountIdIn(root) == mountId_;
}

bool HostDiskReader::SameRootAs(const DiskReader& other) const {
  const auto* host = dynamic_cast<const HostDiskReader*>(&other);
  return host != nullptr && host->drive_.letter == drive_.letter &&
         host->drive_.rootPath == drive_.rootPath && drive_.rootInode != 0 &&
         host->drive_.rootDevice == drive_.rootDevice && host->drive_.rootInode == drive_.rootInode;
}

}  // namespace qx
