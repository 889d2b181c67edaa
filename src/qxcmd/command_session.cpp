#include "qxcmd/command_session.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/text.h"
#include "base/user_waits.h"
#include "qxcmd/directory_reader.h"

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

// The threads of a read-ahead: enough to keep a queuing device busy, few enough for a warm
// walk not to feel them.
constexpr int kReadAheadThreads = 6;

// When a read-ahead runs, as QXCMD_READ_AHEAD says: "0" never, "1" from the start of a disk,
// otherwise once the walk's own reads reach the medium's device.
ReadAheadStart ReadAheadSetting() {
  const char* setting = std::getenv("QXCMD_READ_AHEAD");
  if (setting == nullptr) return ReadAheadStart::kWhenCold;
  const std::string_view value(setting);
  return value == "0"   ? ReadAheadStart::kNever
         : value == "1" ? ReadAheadStart::kAtOnce
                        : ReadAheadStart::kWhenCold;
}

// The depth from which a read-ahead may not run, since a walk that deep needs the descriptors
// it holds; 0 when it may not run at all, in a run bounded to few descriptors or to an address
// space, whose limits it is not to bring nearer.
size_t ReadAheadDepths() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return 0;
  constexpr rlim_t kFewestDescriptors = 256;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kFewestDescriptors) return 0;
  // Half the descriptors stay the walk's alone, whatever else the run holds.
  constexpr rlim_t kDeepest = 1 << 20;
  return static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur / 2, kDeepest));
}

// How often a walk not yet reading ahead looks whether its reads have reached the device.
constexpr std::chrono::milliseconds kBlocksLookInterval{1};

// How many blocks of 512 bytes the process must have had read from storage during the walk
// (512 KiB) before its medium counts as cold. A warm tree of which the kernel let go of a few
// inodes reads a few hundred, as every inode read from ext4 brings up to 128 KiB of its table
// with it, and so does the time zone file looked up for the first date; a cold tree reads
// that much within its first few milliseconds.
constexpr long kColdBlocks = 1024;

// How long a look at a disk's drive that found its volume there stands for the listings that
// follow, while the user is not asked anything.
constexpr std::chrono::milliseconds kDiskLookInterval{10};

// The blocks this process has had read from storage devices so far: a walk over a medium in
// the caches has none read.
long BlocksRead() {
  struct rusage usage {};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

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
  labelRead_ = false;
  identity_.reset();
  resolved_.reset();
}

DiskCheck CommandSession::CheckDisk(char letter, DriveRoot& drive) {
  std::shared_ptr<DiskReader> reader;
  // Asked between listings, where another program may have had the drive meanwhile: always
  // looked at.
  return CheckDisk(letter, &drive, reader, false);
}

DiskCheck CommandSession::CheckDisk(char letter, DriveRoot* drive,
                                    std::shared_ptr<DiskReader>& reader, bool lastLookWillDo) {
  letter = UpperAscii(letter);
  if (diskStarted_ && resolved_ && resolved_->drive.letter == letter &&
      StillStands(lastLookWillDo)) {
    if (drive != nullptr) *drive = resolved_->drive;
    reader = resolved_->reader;
    return DiskCheck::kReady;
  }
  lastLookHolds_ = false;
  resolved_.reset();
  ResolvedDrive fresh = ResolveDrive(letter);
  if (drive != nullptr) *drive = fresh.drive;
  reader = fresh.reader;
  notReadyReason_ = fresh.drive.notReadyReason;
  if (fresh.drive.status == DriveStatus::kNoPlace) return DiskCheck::kNoPlace;
  if (fresh.drive.status == DriveStatus::kNotReady) return DiskCheck::kNotReady;
  if (!diskStarted_) return DiskCheck::kReady;
  if (!identity_) identity_ = fresh.identity;
  if (fresh.identity != *identity_) return DiskCheck::kOtherDisk;
  resolved_ = std::move(fresh);
  NoteLook(std::chrono::steady_clock::now());
  return DiskCheck::kReady;
}

bool CommandSession::StillStands(bool lastLookWillDo) {
  // A look costs a call to the kernel or two, and a walk lists many folders in one interval.
  // A medium changed while the user was asked is seen at the next listing; one changed in the
  // middle of a walk that asks nothing, within the interval.
  const auto now = std::chrono::steady_clock::now();
  if (lastLookWillDo && lastLookHolds_ && UserWaits() == userWaitsAtLook_ &&
      now - lookedAt_ < kDiskLookInterval) {
    return true;
  }
  if (!StillResolves(*resolved_)) return false;
  NoteLook(now);
  return true;
}

void CommandSession::NoteLook(std::chrono::steady_clock::time_point now) {
  lastLookHolds_ = true;
  lookedAt_ = now;
  userWaitsAtLook_ = UserWaits();
}

void CommandSession::Reset() {
  // The read-ahead's descriptors go first, with every other one below the root.
  readAhead_.reset();
  readAheadTried_ = false;
  levels_.clear();
  shownDepth_ = 0;
  keptDepth_ = 0;
  listRootAsRead_ = false;
  reader_.reset();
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
  ListingOutcome outcome = ListingOutcome::kNotFound;
  try {
    outcome = ListDrive(command, *out, messages, retryNotReady);
  } catch (const std::bad_alloc&) {
    // A directory too large for the memory there is has no whole listing: none is left.
    Reset();
    lastLookHolds_ = false;
    out->Discard();
    throw;
  } catch (const TooManyOpenFiles&) {
    Reset();
    lastLookHolds_ = false;
    out->Discard();
    throw;
  }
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
  // Only the drive's letter is needed here: the drive itself is not copied for every listing.
  const char letter = UpperAscii(command.drive);
  for (;;) {
    std::shared_ptr<DiskReader> reader;
    const DiskCheck check =
        command.drive != 0 ? CheckDisk(command.drive, nullptr, reader, true) : DiskCheck::kNoPlace;
    if (check == DiskCheck::kNoPlace) {
      Say(messages, "Invalid drive specification");
      return ListingOutcome::kNotFound;
    }
    if (check == DiskCheck::kReady) {
      if (std::optional<ListingOutcome> outcome =
              ListReadyDrive(letter, reader, command, out, messages)) {
        // A listing that failed has the drive looked at again before the next.
        if (*outcome != ListingOutcome::kListed) lastLookHolds_ = false;
        return *outcome;
      }
    }
    // Nothing kept from before is trusted once the drive was not ready: a try again looks the
    // drive up and opens the path afresh from its root. Letting go of it also lets the medium
    // be unmounted while the question waits.
    Reset();
    resolved_.reset();
    if (check == DiskCheck::kNotReady && !notReadyReason_.empty()) Say(messages, notReadyReason_);
    Say(messages, check == DiskCheck::kOtherDisk
                      ? OtherDiskMessage(letter)
                      : std::string("Not ready reading drive ") + letter);
    if (!retryNotReady || !retryNotReady(letter)) return ListingOutcome::kNotFound;
  }
}

std::optional<ListingOutcome> CommandSession::ListReadyDrive(
    char letter, const std::shared_ptr<DiskReader>& reader, const ParsedCommand& command,
    ListingSink& out, ByteSink& messages) {
  if (!reader) return std::nullopt;
  const std::string_view path = SplitComponents(command.path);
  const std::vector<std::string_view>& components = components_;
  // The components are looked at once for both questions: a deep walk's paths have many.
  const auto dots =
      static_cast<size_t>(std::count_if(components.begin(), components.end(), IsDotComponent));
  const bool plain = dots == 0;
  // Listing the root starts a disk: another disk may be in the drive since the last one.
  const bool listsRoot = dots == components.size();
  // Within a disk, the root read for one listing of it (the label's) is listed again as read
  // while it is unchanged, so that a large root is not read and short-named twice.
  listRootAsRead_ = listsRoot && ReusesRoot(*reader);
  if (listRootAsRead_) {
    KeepLevels(1);
    levels_.front().nextChild = 0;
    keptDepth_ = 0;
  } else if (listsRoot || !KeepsRoot(*reader)) {
    std::unique_ptr<DiskDirectory> root = reader->OpenRoot();
    if (!root) return std::nullopt;
    Reset();
    reader_ = reader;
    levels_.push_back(Level{"", 0, std::move(root), 0});
  }
  if (plain) PrepareReadAhead(components.size());
  // A path with "." or ".." is rare; it is looked up afresh from the root.
  ListingSubject subject = plain ? LookUp(path, components) : LookUpWithDots(components);
  if (plain && subject.status == PathStatus::kFound) FollowWithReadAhead(components.size());
  // A directory whose reading breaks off makes the drive not ready before its heading is
  // written, so that a try again starts a clean listing.
  if (subject.status == PathStatus::kNotReady) return std::nullopt;
  if (subject.status == PathStatus::kFound && ReadingBrokeOff(subject.directory->ReadEntries())) {
    return std::nullopt;
  }
  // A disk's label setting is read once for the disk: nothing changes the environment of the
  // program while it lists a disk.
  if (!diskStarted_ || !labelRead_) {
    diskLabel_ = LabelFromEnvironment(letter);
    labelRead_ = diskStarted_;
  }
  const ListingOutcome outcome =
      WriteListing(letter, diskLabel_ ? *diskLabel_ : reader_->Label(), reader_->Serial(), subject,
                   *levels_.front().directory, out, messages);
  return outcome;
}

void CommandSession::PrepareReadAhead(size_t depth) {
  // Only a walk of a whole disk in one session comes to the folders warmed.
  if (!diskStarted_) return;
  if (!readAheadTried_) {
    readAheadTried_ = true;
    readAheadStart_ = ReadAheadSetting();
    readAheadDepths_ = readAheadStart_ == ReadAheadStart::kNever ? 0 : ReadAheadDepths();
    blocksRead_ = BlocksRead();
    blocksLookedAt_ = std::chrono::steady_clock::now();
  }
  if (readAhead_) {
    if (depth < readAheadDepths_) return;
    readAhead_.reset();
    readAheadDepths_ = 0;
    return;
  }
  if (depth >= readAheadDepths_) return;
  // On a medium in the caches the threads would only read again what the walk reads at once.
  // The count is looked at once a millisecond: a walk in the caches lists many folders in
  // one, a cold one hardly a few.
  if (readAheadStart_ == ReadAheadStart::kWhenCold) {
    const auto now = std::chrono::steady_clock::now();
    if (now - blocksLookedAt_ < kBlocksLookInterval) return;
    blocksLookedAt_ = now;
    if (BlocksRead() - blocksRead_ < kColdBlocks) return;
  }
  readAhead_ = levels_.front().directory->StartReadAhead(kReadAheadThreads);
  // A disk that cannot have one is not asked again at every folder.
  if (!readAhead_) readAheadDepths_ = 0;
}

void CommandSession::FollowWithReadAhead(size_t depth) const {
  if (!readAhead_) return;
  std::string path;
  for (size_t i = 1; i <= depth; ++i) {
    if (i > 1) path += '/';
    path += levels_[i - 1].directory->RealNameOf(levels_[i].position);
  }
  readAhead_->Listed(path);
}

bool CommandSession::ReusesRoot(const DiskReader& reader) const {
  // Only the very reader of the disk, whose volume was just checked, keeps a root worth reusing.
  if (!diskStarted_ || levels_.empty() || reader_.get() != &reader) return false;
  const DiskDirectory& root = *levels_.front().directory;
  return root.ReadError() == 0 && root.statusError == 0 && root.UnchangedSinceOpened();
}

bool CommandSession::KeepsRoot(const DiskReader& reader) const {
  return !levels_.empty() && reader_ && (reader_.get() == &reader || reader_->SameRootAs(reader));
}

ListingSubject CommandSession::LookUp(std::string_view path,
                                      const std::vector<std::string_view>& components) {
  // The components that spell, byte for byte, the path whose levels are kept name those levels
  // again: a walk lists a child of the directory it listed last, and is not to compare the
  // whole path, component by component, for every directory it comes to.
  size_t known = 0;
  if (keptDepth_ > 0 && keptDepth_ <= components.size() && levels_.size() > keptDepth_) {
    const std::string_view last = components[keptDepth_ - 1];
    if (path.substr(0, static_cast<size_t>(last.data() + last.size() - path.data())) == keptPath_) {
      known = keptDepth_;
    }
  }
  keptDepth_ = 0;
  for (size_t i = known; i < components.size(); ++i) {
    std::string_view component = components[i];
    // Short names are unique in a directory: the kept child that has this one is the one.
    if (levels_.size() > i + 1 && ShortNameMatches(component, levels_[i + 1].shortName)) continue;
    std::shared_ptr<DiskDirectory> parent = levels_[i].directory;
    if (int error = parent->ReadEntries(); error != 0)
      return Failed(ReadRefusal(error), i, components, i);
    const size_t position = parent->Find(component, levels_[i].nextChild);
    if (position == parent->Size()) return Failed(PathStatus::kNotFound, i, components, i);
    levels_[i].nextChild = position + 1;
    // The kept child found again is not opened again.
    if (levels_.size() > i + 1 && position == levels_[i + 1].position) continue;
    KeepLevels(i + 1);
    if (std::optional<ListingSubject> failed = Enter(i, position, components)) {
      return std::move(*failed);
    }
  }
  const size_t depth = components.size();
  if (depth > 0) {
    const std::string_view last = components.back();
    keptPath_.assign(path.data(), static_cast<size_t>(last.data() + last.size() - path.data()));
    keptDepth_ = depth;
    componentsKept_ = componentsInCopy_;
  }
  ListingSubject subject;
  subject.status = PathStatus::kFound;
  subject.shownPath = ShownPath(depth);
  subject.directory = Listed(depth);
  if (depth > 0) subject.parent = levels_[depth - 1].directory;
  return subject;
}

std::optional<ListingSubject> CommandSession::Enter(
    size_t depth, size_t position, const std::vector<std::string_view>& components) {
  const std::shared_ptr<DiskDirectory> parent = levels_[depth].directory;
  OpenedChild child = parent->Open(position);
  std::string shortName = parent->ShortNameOf(position);
  if (child.status != PathStatus::kFound && !child.namesEntry) {
    return Failed(child.status, depth, components, depth);
  }
  if (child.status != PathStatus::kFound) {
    ListingSubject subject = Failed(child.status, depth, components, depth + 1);
    subject.shownNames.insert(subject.shownNames.begin() + static_cast<ptrdiff_t>(depth),
                              std::move(shortName));
    return subject;
  }
  const std::string_view realName = parent->RealNameOf(position);
  std::shared_ptr<DiskDirectory> directory = std::move(child.directory);
  // Made in room for the whole path at once: most names are printable as they are.
  directory->realPath.reserve(parent->realPath.size() + 1 + realName.size());
  directory->realPath = parent->realPath;
  directory->realPath += '/';
  AppendPrintable(directory->realPath, realName);
  directory->realPathDiffers = parent->realPathDiffers || realName != shortName;
  levels_.push_back(Level{std::move(shortName), position, std::move(directory), 0});
  return std::nullopt;
}

ListingSubject CommandSession::LookUpWithDots(const std::vector<std::string_view>& components) {
  // The directories on the way down, each with its short and real name; ".." stops at the root.
  struct Step {
    std::shared_ptr<DiskDirectory> directory;
    std::string shortName;
    std::string realName;
  };
  std::vector<Step> steps;
  steps.push_back({levels_.front().directory->Reopened(), "", ""});
  auto fail = [&](PathStatus status, size_t from) {
    ListingSubject subject;
    subject.status = status;
    for (size_t i = 1; i < steps.size(); ++i)
      subject.shownNames.push_back(steps[i].shortName);
    for (size_t i = from; i < components.size(); ++i)
      subject.shownNames.emplace_back(components[i]);
    return subject;
  };
  for (size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (component == ".") continue;
    if (component == "..") {
      if (steps.size() > 1) steps.pop_back();
      continue;
    }
    DiskDirectory& parent = *steps.back().directory;
    if (int error = parent.ReadEntries(); error != 0) return fail(ReadRefusal(error), i);
    const size_t position = parent.Find(component, 0);
    if (position == parent.Size()) return fail(PathStatus::kNotFound, i);
    OpenedChild child = parent.Open(position);
    if (child.status != PathStatus::kFound && !child.namesEntry) return fail(child.status, i);
    steps.push_back({std::move(child.directory), parent.ShortNameOf(position),
                     std::string(parent.RealNameOf(position))});
    if (child.status != PathStatus::kFound) return fail(child.status, i + 1);
  }
  ListingSubject subject;
  subject.status = PathStatus::kFound;
  std::string realPath;
  bool realPathDiffers = false;
  for (size_t i = 1; i < steps.size(); ++i) {
    subject.shownNames.push_back(steps[i].shortName);
    realPathDiffers = realPathDiffers || steps[i].realName != steps[i].shortName;
    realPath += "/";
    AppendPrintable(realPath, steps[i].realName);
  }
  subject.directory = steps.back().directory;
  subject.directory->realPath = std::move(realPath);
  subject.directory->realPathDiffers = realPathDiffers;
  if (steps.size() > 1) subject.parent = steps[steps.size() - 2].directory;
  return subject;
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

std::string_view CommandSession::SplitComponents(std::string_view path) {
  // A walk lists a child of the directory it listed last: the components of the path kept stay
  // where they are in the copy of the path, and only the rest is copied and split.
  const size_t kept = keptPath_.size();
  const bool reusable = componentsKept_;
  componentsKept_ = false;
  if (reusable && keptDepth_ > 0 && components_.size() >= keptDepth_ &&
      path.size() <= pathText_.capacity() && path.starts_with(keptPath_) &&
      (path.size() == kept || path[kept] == '\\')) {
    pathText_.replace(kept, std::string::npos, path.substr(kept));
    components_.resize(keptDepth_);
    AppendPathComponents(std::string_view(pathText_).substr(kept), components_);
    return pathText_;
  }
  // The components go into the room of the last command's.
  PathComponents(path, components_);
  // A short path is split again at no great cost: only a deep one is copied for the next.
  constexpr size_t kDeepPath = 8;
  componentsInCopy_ = components_.size() >= kDeepPath;
  if (!componentsInCopy_) return path;
  // Room for a path some levels deeper, so that the walk's next paths fit in the same copy.
  pathText_.reserve(path.size() * 2);
  pathText_.assign(path);
  for (std::string_view& component : components_)
    component =
        std::string_view(pathText_).substr(component.data() - path.data(), component.size());
  return pathText_;
}

void CommandSession::KeepLevels(size_t count) {
  levels_.resize(count);
  shownDepth_ = std::min(shownDepth_, count - 1);
}

std::string_view CommandSession::ShownPath(size_t depth) {
  // A walk goes down one level at a time: only the names of the levels that are new since the
  // last listing are added, and a deep folder's heading does not join its whole path again.
  if (depth > shownDepth_) {
    shownPath_.resize(shownDepth_ == 0 ? 0 : levels_[shownDepth_].shownEnd);
    for (size_t i = shownDepth_ + 1; i <= depth; ++i) {
      if (i > 1) shownPath_ += '\\';
      AppendPrintable(shownPath_, levels_[i].shortName);
      levels_[i].shownEnd = shownPath_.size();
    }
    shownDepth_ = depth;
  }
  return std::string_view(shownPath_).substr(0, depth == 0 ? 0 : levels_[depth].shownEnd);
}

std::shared_ptr<DiskDirectory> CommandSession::Listed(size_t depth) {
  Level& level = levels_[depth];
  // Entries are only ever read, never changed, once read: an earlier listing that shares them
  // reads on unharmed.
  const bool asRead = depth == 0 && listRootAsRead_;
  listRootAsRead_ = false;
  if (level.directory->ReadError() >= 0 && !asRead) {
    // Listed again: its entries are read afresh into a directory of its own, since a listing
    // made earlier may still be reading the old ones; what was kept below it goes.
    std::shared_ptr<DiskDirectory> fresh = level.directory->Reopened();
    fresh->realPath = level.directory->realPath;
    fresh->realPathDiffers = level.directory->realPathDiffers;
    level.directory = std::move(fresh);
    level.nextChild = 0;
    KeepLevels(depth + 1);
  }
  return level.directory;
}

}  // namespace qx
