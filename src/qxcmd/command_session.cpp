#include "qxcmd/command_session.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/text.h"
#include "qxcmd/directory_reader.h"
#include "qxcmd/fat_listing.h"

namespace qx {
namespace {

int Say(ByteSink& messages, std::string_view message) {
  messages.Write(message);
  messages.Write(kLineEnd);
  messages.Flush();
  return 1;
}

// The message for a listing that could not be written whole.
const char* WriteFailureMessage(int error) {
  return error == ENOSPC || error == EDQUOT ? "Insufficient disk space"
                                            : "Write fault error writing device";
}

bool IsDotComponent(std::string_view component) {
  return component == "." || component == "..";
}

// A listing without redirection: on the output, entry lines and all, at once.
class UnredirectedListing final : public ListingSink {
 public:
  explicit UnredirectedListing(ByteSink& output) : output_(output) {}
  void Write(std::string_view text) override { output_.Write(text); }
  bool Flush() override { return output_.Flush(); }
  int Error() const override { return output_.Error(); }

 private:
  ByteSink& output_;
};

}  // namespace

std::string OtherDiskMessage(char letter) {
  return std::string("This is not the disk that was in drive ") + letter + ".";
}

int CommandSession::Run(std::string_view text, ListingFiles& files, ByteSink& output,
                        ByteSink& messages, const NotReadyQuestion& retryNotReady) {
  ParsedCommand command = ParseCommand(text);
  switch (command.kind) {
    case CommandKind::kEmpty:
      return 0;
    case CommandKind::kBad:
      return Say(messages, "Bad command or file name");
    case CommandKind::kDir:
      return RunDir(command, files, output, messages, retryNotReady);
  }
  return 1;
}

void CommandSession::StartDisk() {
  EndDisk();
  diskStarted_ = true;
}

void CommandSession::EndDisk() {
  Reset();
  diskStarted_ = false;
  identity_.reset();
  resolved_.reset();
}

DiskCheck CommandSession::CheckDisk(char letter, DriveRoot& drive) {
  letter = UpperAscii(letter);
  if (diskStarted_ && resolved_ && resolved_->drive.letter == letter && StillResolves(*resolved_)) {
    drive = resolved_->drive;
    return DiskCheck::kReady;
  }
  resolved_.reset();
  ResolvedDrive fresh = ResolveDrive(letter);
  drive = fresh.drive;
  if (drive.status == DriveStatus::kNoPlace) return DiskCheck::kNoPlace;
  if (drive.status == DriveStatus::kNotReady) return DiskCheck::kNotReady;
  if (!diskStarted_) return DiskCheck::kReady;
  if (!identity_) identity_ = fresh.identity;
  if (fresh.identity != *identity_) return DiskCheck::kOtherDisk;
  resolved_ = std::move(fresh);
  return DiskCheck::kReady;
}

void CommandSession::Reset() {
  fat_.reset();
  fatPlace_.clear();
  levels_.clear();
  label_.reset();
  letter_ = 0;
  rootPath_.clear();
}

int CommandSession::RunDir(const ParsedCommand& command, ListingFiles& files, ByteSink& output,
                           ByteSink& messages, const NotReadyQuestion& retryNotReady) {
  // The redirection target is made before the drive is looked at, so that an older listing of
  // the same name is gone before anything can fail.
  UnredirectedListing unredirected(output);
  ListingSink* out = &unredirected;
  std::unique_ptr<ListingSink> target;
  if (command.redirection != Redirection::kNone) {
    if (!command.target.empty()) target = files.Open(command.target, command.redirection);
    if (target == nullptr) return Say(messages, "File creation error");
    out = target.get();
  }
  ListingOutcome outcome = ListDrive(command, *out, messages, retryNotReady);
  // A listing that is not whole is taken back, so that a reader finds none instead of taking
  // a part for the whole. A directory that cannot be read is listed whole as such. A failing
  // close can be the first sign that the listing did not reach the disk.
  out->Flush();
  int error = out->Error();
  const bool whole = error == 0 && outcome != ListingOutcome::kNotFound;
  if (whole) error = out->Close();
  if (!whole || error != 0) out->Discard();
  if (error != 0) return Say(messages, WriteFailureMessage(error));
  return outcome == ListingOutcome::kListed ? 0 : 1;
}

ListingOutcome CommandSession::ListDrive(const ParsedCommand& command, ListingSink& out,
                                         ByteSink& messages,
                                         const NotReadyQuestion& retryNotReady) {
  // The drive is checked for every try: the medium may have come in, or been changed, meanwhile.
  for (;;) {
    DriveRoot drive;
    const DiskCheck check =
        command.drive != 0 ? CheckDisk(command.drive, drive) : DiskCheck::kNoPlace;
    if (check == DiskCheck::kNoPlace) {
      Say(messages, "Invalid drive specification");
      return ListingOutcome::kNotFound;
    }
    if (check == DiskCheck::kReady) {
      if (std::optional<ListingOutcome> outcome = ListReadyDrive(drive, command, out, messages)) {
        return *outcome;
      }
    }
    // Nothing kept from before is trusted once the drive was not ready: a try again looks the
    // drive up and opens the path afresh from its root. Letting go of it also lets the medium
    // be unmounted while the question waits.
    Reset();
    resolved_.reset();
    Say(messages, check == DiskCheck::kOtherDisk
                      ? OtherDiskMessage(drive.letter)
                      : std::string("Not ready reading drive ") + drive.letter);
    if (!retryNotReady || !retryNotReady(drive.letter)) return ListingOutcome::kNotFound;
  }
}

std::optional<ListingOutcome> CommandSession::ListReadyDrive(const DriveRoot& drive,
                                                             const ParsedCommand& command,
                                                             ListingSink& out, ByteSink& messages) {
  if (drive.status != DriveStatus::kReady) return std::nullopt;
  if (drive.readsFat) return ListFatDrive(drive, command, out, messages);
  std::vector<std::string_view> components = PathComponents(command.path);
  const bool plain = std::none_of(components.begin(), components.end(), IsDotComponent);
  // Listing the root starts a disk: another disk may be in the drive since the last one.
  const bool listsRoot = std::all_of(components.begin(), components.end(), IsDotComponent);
  if (listsRoot || !KeepsRoot(drive)) {
    UniqueFd root = OpenDriveRoot(drive);
    if (!root.Valid()) return std::nullopt;
    KeepRoot(drive, std::move(root));
  }
  const int rootFd = levels_.front().directory->fd.Get();
  // A path with "." or ".." is rare; it is looked up afresh from the root.
  ListingSubject subject =
      plain ? LookUp(components)
            : SubjectOf(OpenDrivePath(rootFd, rootDevice_, command.path), rootDevice_);
  // A directory whose reading breaks off makes the drive not ready before its heading is
  // written, so that a try again starts a clean listing.
  if (subject.status == PathStatus::kFound && ReadingBrokeOff(subject.directory->ReadEntries())) {
    return std::nullopt;
  }
  return WriteListing(drive.letter, Label(drive), subject, rootFd, out, messages);
}

bool CommandSession::KeepsRoot(const DriveRoot& drive) const {
  return !levels_.empty() && letter_ == drive.letter && rootPath_ == drive.rootPath &&
         drive.rootInode != 0 && rootDevice_ == drive.rootDevice && rootInode_ == drive.rootInode;
}

void CommandSession::KeepRoot(const DriveRoot& drive, UniqueFd root) {
  struct stat status {};
  if (::fstat(root.Get(), &status) != 0) status = {};
  Reset();
  letter_ = drive.letter;
  rootPath_ = drive.rootPath;
  rootDevice_ = status.st_dev;
  rootInode_ = status.st_ino;
  auto directory = std::make_shared<ListedDirectory>();
  directory->fd = std::move(root);
  directory->driveDevice = rootDevice_;
  levels_.push_back(Level{"", "", 0, std::move(directory), 0});
}

ListingSubject CommandSession::LookUp(const std::vector<std::string_view>& components) {
  for (size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    // Short names are unique in a directory: the kept child that has this one is the one.
    if (levels_.size() > i + 1 && ShortNameMatches(component, levels_[i + 1].shortName)) continue;
    std::shared_ptr<ListedDirectory> parent = levels_[i].directory;
    if (parent->ReadEntries() != 0) return Failed(PathStatus::kAccessDenied, i, components, i);
    // The kept child found again is not opened again.
    const size_t kept = levels_.size() > i + 1 ? levels_[i + 1].position : SIZE_MAX;
    ChildDirectory child = EnterChild(parent->fd.Get(), parent->entries, component, rootDevice_,
                                      levels_[i].nextChild, kept);
    if (child.position == parent->entries.Size()) {
      return Failed(PathStatus::kNotFound, i, components, i);
    }
    levels_[i].nextChild = child.position + 1;
    if (child.position == kept) continue;
    levels_.resize(i + 1);
    if (std::optional<ListingSubject> failed = Enter(i, std::move(child), components)) {
      return std::move(*failed);
    }
  }
  const size_t depth = components.size();
  ListingSubject subject;
  subject.status = PathStatus::kFound;
  for (size_t i = 1; i <= depth; ++i)
    subject.shownNames.push_back(levels_[i].shortName);
  subject.directory = Listed(depth);
  if (depth > 0) subject.parentFd = levels_[depth - 1].directory->fd.Get();
  return subject;
}

std::optional<ListingSubject> CommandSession::Enter(
    size_t depth, ChildDirectory child, const std::vector<std::string_view>& components) {
  if (child.status != PathStatus::kFound && !child.namesEntry) {
    return Failed(child.status, depth, components, depth);
  }
  if (child.status != PathStatus::kFound) {
    ListingSubject subject = Failed(child.status, depth, components, depth + 1);
    subject.shownNames.insert(subject.shownNames.begin() + static_cast<ptrdiff_t>(depth),
                              std::move(child.shortName));
    return subject;
  }
  const std::shared_ptr<ListedDirectory> parent = levels_[depth].directory;
  auto directory = std::make_shared<ListedDirectory>();
  directory->fd = std::move(child.fd);
  directory->driveDevice = rootDevice_;
  directory->realPath = parent->realPath + "/";
  AppendPrintable(directory->realPath, child.realName);
  directory->realPathDiffers = parent->realPathDiffers || child.realName != child.shortName;
  levels_.push_back(Level{std::move(child.shortName), std::move(child.realName), child.position,
                          std::move(directory), 0});
  return std::nullopt;
}

ListingSubject CommandSession::Failed(PathStatus status, size_t reached,
                                      const std::vector<std::string_view>& components,
                                      size_t from) const {
  ListingSubject subject;
  subject.status = status;
  for (size_t i = 1; i <= reached; ++i)
    subject.shownNames.push_back(levels_[i].shortName);
  for (size_t i = from; i < components.size(); ++i)
    subject.shownNames.emplace_back(components[i]);
  return subject;
}

std::shared_ptr<ListedDirectory> CommandSession::Listed(size_t depth) {
  Level& level = levels_[depth];
  if (level.directory->readError >= 0) {
    // Listed again: its entries are read afresh into a directory of its own, since a listing
    // made earlier may still be reading the old ones; what was kept below it goes.
    auto fresh = std::make_shared<ListedDirectory>();
    fresh->fd.Reset(::fcntl(level.directory->fd.Get(), F_DUPFD_CLOEXEC, 0));
    fresh->driveDevice = level.directory->driveDevice;
    fresh->realPath = level.directory->realPath;
    fresh->realPathDiffers = level.directory->realPathDiffers;
    level.directory = std::move(fresh);
    level.nextChild = 0;
    levels_.resize(depth + 1);
  }
  return level.directory;
}

std::optional<ListingOutcome> CommandSession::ListFatDrive(const DriveRoot& drive,
                                                           const ParsedCommand& command,
                                                           ListingSink& out, ByteSink& messages) {
  // The volume is opened once and kept, with its FAT's count of free clusters, until the
  // drive is looked at afresh.
  if (!fat_ || fatPlace_ != drive.place) {
    std::optional<FatDrive> opened = OpenFatDrive(drive.place);
    if (!opened) return std::nullopt;
    Reset();
    fat_ = std::make_shared<FatDrive>(std::move(*opened));
    fatPlace_ = drive.place;
  }
  std::optional<std::string> label = LabelFromEnvironment(drive.letter);
  std::optional<ListingOutcome> outcome = WriteFatListing(
      drive.letter, label ? *label : fat_->label, *fat_, command.path, out, messages);
  if (!outcome) Reset();
  return outcome;
}

std::string CommandSession::Label(const DriveRoot& drive) {
  if (std::optional<std::string> label = LabelFromEnvironment(drive.letter)) return *label;
  if (!label_) label_ = FilesystemLabel(drive);
  return *label_;
}

}  // namespace qx
