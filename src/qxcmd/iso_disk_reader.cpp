#include "qxcmd/iso_disk_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qxcmd/directory_reader.h"
#include "qxcmd/image_place.h"
#include "qxcmd/short_name.h"

namespace qx {
namespace {

// The errno that a volume's read error stands for: a damaged volume is an I/O error.
int ErrnoOf(IsoError error, const IsoVolume& volume) {
  if (error == IsoError::kNone) return 0;
  if (error == IsoError::kReadFailed && volume.ReadErrno() != 0) return volume.ReadErrno();
  return EIO;
}

// Whether the name is made of 1-8 d-characters (A-Z, 0-9, "_"), and "." and 1-3 more: the
// names of level 1 discs, each its own short name.
bool IsDCharacterShortName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto dCharacters = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
  };
  return !base.empty() && base.size() <= 8 && dCharacters(base) &&
         (dot == std::string_view::npos || (!extension.empty() && extension.size() <= 3)) &&
         dCharacters(extension);
}

// Whether every name of a directory is its own short name, and none is there twice: then the
// short-name rule keeps them all as they are, which is seen at less cost than running it.
bool AreOwnShortNames(const std::vector<std::string>& names) {
  if (!std::all_of(names.begin(), names.end(), IsDCharacterShortName)) return false;
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

}  // namespace

IsoDiskDirectory::IsoDiskDirectory(std::shared_ptr<IsoDrive> drive, std::vector<uint32_t> ancestry,
                                   IsoExtent extent, std::optional<IsoExtent> joliet)
    : drive_(std::move(drive)), ancestry_(std::move(ancestry)), extent_(extent), joliet_(joliet) {}

std::string_view IsoDiskDirectory::RealNameOf(size_t position) const {
  return entries_[position].RealName();
}

EntryStatus IsoDiskDirectory::StatusOf(size_t position) const {
  const IsoEntry& entry = entries_[position];
  EntryStatus status;
  status.kind = entry.IsDirectory() ? ListedKind::kDirectory : ListedKind::kFile;
  status.size = entry.IsDirectory() ? 0 : entry.size;
  status.hasStatus = true;
  const IsoTimestamp& stamp = entry.recorded;
  status.stored = StoredTime{stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute};
  return status;
}

size_t IsoDiskDirectory::Find(std::string_view component, size_t hint) const {
  // A walk looks its folders up in the order they were listed, so the hint is mostly the one;
  // short names are unique in a directory.
  if (hint < entries_.size() && !entries_[hint].relocated && shortNames_[hint] == component) {
    return hint;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].relocated && ShortNameMatches(component, shortNames_[i])) return i;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].relocated && entries_[i].RealName() == component) return i;
  }
  return entries_.size();
}

OpenedChild IsoDiskDirectory::Open(size_t position) const {
  const IsoEntry& entry = entries_[position];
  OpenedChild child;
  child.namesEntry = true;
  if (!entry.IsDirectory() || entry.relocated) return child;
  std::vector<uint32_t> ancestry = ancestry_;
  ancestry.push_back(extent_.block);
  // A directory whose records lie where one of its ancestors' do would hold itself: the disc is
  // damaged, and a walk into it would never end.
  if (std::find(ancestry.begin(), ancestry.end(), entry.block) != ancestry.end()) {
    child.status = PathStatus::kNotReady;
    return child;
  }
  child.status = PathStatus::kFound;
  child.directory =
      std::make_shared<IsoDiskDirectory>(drive_, std::move(ancestry), entry.Extent(), entry.joliet);
  return child;
}

std::shared_ptr<DiskDirectory> IsoDiskDirectory::Reopened() const {
  return std::make_shared<IsoDiskDirectory>(drive_, ancestry_, extent_, joliet_);
}

EntryStatus IsoDiskDirectory::OwnStatus() const {
  EntryStatus own;
  own.kind = ListedKind::kDirectory;
  return own;
}

int IsoDiskDirectory::Read() {
  IsoVolume& volume = *drive_->volume;
  IsoDirectory read = volume.ReadDirectory(extent_, IsoNames::kPrimary);
  if (int error = ErrnoOf(read.error, volume); error != 0) return error;
  // Without Rock Ridge the long names are in the Joliet twin; one that cannot be read leaves
  // the recorded names, which are whole.
  if (joliet_ && !volume.Layout().rockRidge) {
    IsoDirectory twin = volume.ReadDirectory(*joliet_, IsoNames::kJoliet);
    if (twin.error == IsoError::kNone) PairJolietNames(read.entries, twin.entries);
  }
  entries_ = std::move(read.entries);
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const IsoEntry& entry : entries_)
    names.push_back(entry.name);
  shortNames_ = AreOwnShortNames(names) ? std::move(names) : AssignShortNames(names);
  return 0;
}

IsoOpening IsoDiskReader::Open(const std::string& place) {
  IsoOpening opening;
  UniqueFd fd(::open(place.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) ThrowIfOutOfDescriptors(errno);
  struct stat opened {};
  if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
    opening.error = IsoError::kReadFailed;
    return opening;
  }
  UniqueFd sizeFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!sizeFd.Valid()) ThrowIfOutOfDescriptors(errno);
  IsoVolume::Opening volume = IsoVolume::Open(std::move(fd));
  opening.error = volume.error;
  if (!volume.volume) return opening;
  if (!sizeFd.Valid()) {
    opening.error = IsoError::kReadFailed;
    return opening;
  }
  // A root that cannot be read leaves the drive not ready before any listing begins.
  const IsoLayout& layout = volume.volume->Layout();
  if (volume.volume->ReadDirectory(layout.primaryRoot, IsoNames::kPrimary).error !=
      IsoError::kNone) {
    opening.error = IsoError::kDamaged;
    return opening;
  }
  auto drive = std::make_shared<IsoDrive>(IsoDrive{std::move(volume.volume)});
  opening.reader.reset(new IsoDiskReader(place, std::move(sizeFd), opened, std::move(drive)));
  return opening;
}

std::unique_ptr<DiskDirectory> IsoDiskReader::OpenRoot() {
  const IsoLayout& layout = drive_->volume->Layout();
  return std::make_unique<IsoDiskDirectory>(drive_, std::vector<uint32_t>{}, layout.primaryRoot,
                                            layout.jolietRoot);
}

DiskIdentity IsoDiskReader::Identity() {
  const IsoLayout& layout = drive_->volume->Layout();
  return {"iso " + layout.created + " " + layout.volumeId};
}

bool IsoDiskReader::StillThere() const {
  return ImageStillThere(place_, opened_, fd_.Get(), drive_->volume->FileSize());
}

bool IsoDiskReader::SameRootAs(const DiskReader& other) const {
  const auto* iso = dynamic_cast<const IsoDiskReader*>(&other);
  return iso != nullptr && SameImage(place_, opened_, iso->place_, iso->opened_);
}

}  // namespace qx
