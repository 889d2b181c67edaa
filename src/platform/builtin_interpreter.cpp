#include "platform/builtin_interpreter.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/termination.h"
#include "platform/file_pattern.h"
#include "platform/host_path.h"
#include "platform/interpreter_output.h"
#include "platform/memory_listing.h"
#include "platform/not_ready_answer.h"
#include "qxcmd/directory_reader.h"

namespace qx {
namespace {

// The interpreter's console: its messages, and a listing without redirection, on the screen.
class ScreenOutput final : public ByteSink {
 public:
  explicit ScreenOutput(Screen& screen) : screen_(screen) {}
  void Write(std::string_view text) override { ShowOutput(screen_, text, afterCr_); }

 private:
  Screen& screen_;
  bool afterCr_ = false;
};

// A redirected listing going into a memory listing file.
class MemoryListingSink final : public ListingSink {
 public:
  // Writes into listing, which was made for this listing (created) or is appended to.
  MemoryListingSink(std::shared_ptr<MemoryListing> listing, bool created)
      : listing_(std::move(listing)), created_(created), piecesBefore_(listing_->Pieces()) {}
  void Write(std::string_view text) override { listing_->Append(text); }
  void TakeEntryLines(EntryLines lines) override { listing_->AppendEntryLines(std::move(lines)); }
  void Discard() override {
    listing_->CutBack(piecesBefore_);
    if (created_) listing_->MarkRemoved();
  }

 private:
  std::shared_ptr<MemoryListing> listing_;
  bool created_;
  size_t piecesBefore_;
};

// The redirection targets of the built-in interpreter: memory listing files, named as the
// channel layer names files, relative to the current directory.
class MemoryListingFiles final : public ListingFiles {
 public:
  explicit MemoryListingFiles(MemoryListings& listings) : listings_(listings) {}
  std::unique_ptr<ListingSink> Open(std::string_view name, Redirection redirection) override {
    std::string otherDirectory;
    const std::string* directory = nullptr;
    std::string_view last = name;
    NameParts parsed;
    try {
      // A listing's name is nearly always an entry of the current directory, whose path is
      // taken as it is held.
      directory = DirectoryOfEntry(name);
      if (directory == nullptr) {
        parsed = ParseName(name, false);
        otherDirectory = DirectoryOf(parsed);
        directory = &otherDirectory;
        last = parsed.last;
      }
    } catch (const RunEnding& ending) {
      // A name the channels could never open is the interpreter's "File creation error",
      // not a failure of the run.
      if (ending.number == kNoFailure || ending.signal != 0) throw;
      return nullptr;
    }
    std::shared_ptr<MemoryListing> listing;
    if (redirection == Redirection::kAppend) listing = listings_.Find(*directory, last);
    const bool created = listing == nullptr || listing->Removed();
    if (created) listing = listings_.Create(*directory, last);
    return std::make_unique<MemoryListingSink>(std::move(listing), created);
  }

 private:
  MemoryListings& listings_;
};

}  // namespace

bool UsesBuiltInInterpreter() {
  return std::getenv("COMSPEC") == nullptr;
}

void RunBuiltInCommand(Console& console, FileChannels& files, DriveSession& session,
                       std::string_view command, const CallSite& site) {
  console.Present();
  Screen& screen = console.GetScreen();
  ScreenOutput output(screen);
  MemoryListingFiles listingFiles(files.Listings());
  // Abort ends the run only once the command is over, with its listing taken back.
  bool aborted = false;
  auto retryNotReady = [&console, &aborted](char) {
    const NotReadyAnswer answer =
        AnswersComeFromTheUser() ? AskAbortRetryFail(console) : NotReadyAnswer::kAbort;
    aborted = answer == NotReadyAnswer::kAbort;
    return answer == NotReadyAnswer::kRetry;
  };
  try {
    session.Commands().Run(command, listingFiles, output, output, retryNotReady);
  } catch (const TooManyOpenFiles&) {
    // No descriptor left for a directory: the run's own failure, not the drive's.
    RaiseFailure(kTooManyFiles, site);
  }
  // As after a spawned interpreter: a position below the text window starts a new line there,
  // and a termination signal that came meanwhile ends the run before the listing is read.
  if (screen.Row() > screen.Bottom()) screen.NewLine();
  CheckTerminationSignal();
  if (aborted) RaiseFailure(kDiskNotReady, site);
}

bool DeleteMatchingMemoryListings(FileChannels& files, const ResolvedName& resolved,
                                  const CallSite& site) {
  return DeleteMemoryListingsWhere(
      files, resolved.directory,
      [&resolved](std::string_view name) { return MatchesPattern(resolved.entry, name); }, site);
}

namespace {

// Up to this many listings are each looked for on the disk by their path; beyond, the folder
// is read once instead: a deep walk leaves a listing for every level.
constexpr size_t kListingsLookedUpOneByOne = 8;

// The names in `directory` on the disk for which `matches` holds, in ASCII upper case; nothing
// when the folder cannot be read through. The match is blind to case, so a listing's name in
// any case is among them when the disk has it.
std::optional<std::unordered_set<std::string>> NamesOnDisk(
    const std::string& directory, const std::function<bool(std::string_view)>& matches) {
  DIR* folder = ::opendir(directory.c_str());
  if (folder == nullptr) return std::nullopt;
  std::unordered_set<std::string> found;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (matches(entry->d_name)) found.insert(UpperCase(entry->d_name));
  }
  const bool complete = errno == 0;
  ::closedir(folder);
  if (!complete) return std::nullopt;
  return found;
}

}  // namespace

bool DeleteMemoryListingsWhere(FileChannels& files, const std::string& directory,
                               const std::function<bool(std::string_view)>& matches,
                               const CallSite& site) {
  MemoryListings& listings = files.Listings();
  const std::vector<std::pair<std::string_view, const MemoryListing*>> matching =
      listings.FilesIn(directory, matches);
  // Only a file on the disk of a listing's name can be an open file under another name.
  std::optional<std::unordered_set<std::string>> onDisk;
  if (matching.size() > kListingsLookedUpOneByOne) onDisk = NamesOnDisk(directory, matches);
  // The listings go in byte order of their names, up to the first that is open: that one and
  // those after it stay. So the open one first in that order is looked for, and only the
  // names before it go; the names need no sorting for that.
  std::optional<std::string_view> firstOpen;
  bool matched = false;
  // Each listing's path is made in the room of the one before.
  std::string path;
  for (const auto& [name, listing] : matching) {
    // A listing taken back by its interpreter is no file to delete; it goes all the same.
    if (listing->Removed() || (firstOpen && name > *firstOpen)) continue;
    matched = true;
    const bool mayBeOnDisk = !onDisk || (!onDisk->empty() && onDisk->contains(UpperCase(name)));
    AssignJoinedPath(path, directory, name);
    if (files.IsOpen(path, mayBeOnDisk)) firstOpen = name;
  }
  // The walk's listings of a disk are all of the folder's: they go at once.
  if (!firstOpen && matching.size() == listings.CountIn(directory)) {
    listings.RemoveFolder(directory);
  } else {
    for (const auto& [name, listing] : matching) {
      if (!firstOpen || name < *firstOpen) listings.Remove(directory, name);
    }
  }
  if (firstOpen) RaiseFailure(kFileAlreadyOpen, site);
  return matched;
}

}  // namespace qx
