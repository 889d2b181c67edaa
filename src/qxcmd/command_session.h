// The interpreter as a library: command texts run one after another in one session, which
// keeps between them what a walk of a disk would otherwise read again for every directory:
// the directories of the current path with their short names, and the label.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxcmd/dir_listing.h"
#include "qxcmd/disk_identity.h"
#include "qxcmd/drive_map.h"
#include "qxcmd/output_sink.h"
#include "qxcmd/parsed_command.h"

namespace qx {

// The files that a session's redirected listings go into; given by the program that runs it.
class ListingFiles {
 public:
  virtual ~ListingFiles() = default;

  // The listing file `name`, created or emptied for kReplace, appended to for kAppend; nullptr
  // when it cannot be made.
  virtual std::unique_ptr<ListingSink> Open(std::string_view name, Redirection redirection) = 0;
};

// Asked when the drive of upper-case `letter` is not ready, after the interpreter has said so:
// whether the same command is to try the drive again.
using NotReadyQuestion = std::function<bool(char letter)>;

// How a drive stands for the disk being catalogued.
enum class DiskCheck {
  kReady,      // the disk's volume is there (or no disk was started)
  kOtherDisk,  // another volume is there
  kNotReady,   // nothing is there to be read
  kNoPlace,    // the letter has no place
};

// When the read-ahead of a disk's folders starts.
enum class ReadAheadStart {
  kNever,     // turned off
  kAtOnce,    // with the disk's first listing
  kWhenCold,  // once the walk's own reads reach the medium's device
};

// The message for a drive that holds another volume than the disk's.
std::string OtherDiskMessage(char letter);

// Runs the interpreter's command texts: DIR with its redirection, for qxcmd one command a
// session, for qxcat the commands of a whole run. Between commands it keeps each directory of
// the last path listed, opened with its entries and short names, so that a DIR of a child
// looks up only the child; and the label of the disk. Listing the root, or a drive whose root
// is not the one kept, starts afresh. A listing is the same whichever commands came before.
class CommandSession {
 public:
  CommandSession() = default;
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // Runs one command text: a redirected listing goes into `files`, a listing without
  // redirection to `output`, every message to `messages` (which may be the same sink). Gives
  // the exit status: 0, or 1 when a message was written. A drive that is not ready is tried
  // again as long as `retryNotReady` says so; without it, or once it says no, the command
  // fails as for a path that does not exist. Lack of memory throws std::bad_alloc, and no
  // file descriptor left for a directory TooManyOpenFiles, with the listing taken back.
  int Run(std::string_view text, ListingFiles& files, ByteSink& output, ByteSink& messages,
          const NotReadyQuestion& retryNotReady = {});

  // Starts a disk: the drive is looked up at the next listing, once for the disk, and the
  // identity of the volume found there is recorded; every later listing of the disk, and every
  // try again, first checks that the same volume is there. A listing within 10 ms of the last
  // look that found it there, with no key taken from the user since and no listing failed,
  // takes that look for its own.
  void StartDisk();

  // Ends the disk: the drive, the identity and every directory kept are let go.
  void EndDisk();

  // Looks at the drive of `letter` (either case) for the disk started: `drive` gets the drive
  // as it stands when it is ready. Without a disk started the drive is looked up afresh.
  DiskCheck CheckDisk(char letter, DriveRoot& drive);

  // Forgets every directory and the label kept.
  void Reset();

  // The identity of the disk's volume, once the drive was found ready for the disk started.
  const std::optional<DiskIdentity>& DiskIdentityFound() const { return identity_; }

 private:
  // One directory of the path kept: its name in its parent and what its listing is made of. Its
  // real name is the parent's entry at its position: a parent read afresh lets go of every
  // level below it.
  struct Level {
    std::string shortName;                     // its 8.3 name in the parent
    size_t position = 0;                       // its position in the parent's entries
    std::shared_ptr<DiskDirectory> directory;  // opened, its entries read once listed
    size_t nextChild = 0;                      // where the look-up of the next child starts
    size_t shownEnd = 0;                       // the end of its name in shownPath_, once shown
  };

  // Runs a DIR: its redirection target made first, its listing taken back when not whole.
  int RunDir(const ParsedCommand& command, ListingFiles& files, ByteSink& output,
             ByteSink& messages, const NotReadyQuestion& retryNotReady);
  // Lists the command's directory into `out`, messages to `messages`. A drive without a place,
  // or not ready and not to be tried again, gives no directory, as a path that does not exist
  // does: kNotFound.
  ListingOutcome ListDrive(const ParsedCommand& command, ListingSink& out, ByteSink& messages,
                           const NotReadyQuestion& retryNotReady);
  // Looks at the drive of `letter` as the public CheckDisk does, `drive` left alone when it is
  // nullptr; `reader` gets the reader of its volume when it is ready. With `lastLookWillDo` a
  // drive of the disk found there lately, with no key taken from the user since, is not
  // looked at again.
  DiskCheck CheckDisk(char letter, DriveRoot* drive, std::shared_ptr<DiskReader>& reader,
                      bool lastLookWillDo);
  // Whether the drive kept for the disk still holds its volume, as the last look found it when
  // that may stand (see CheckDisk), else as it is looked at now.
  bool StillStands(bool lastLookWillDo);
  // Records that the drive kept was found to hold the disk's volume at `now`.
  void NoteLook(std::chrono::steady_clock::time_point now);
  // Lists the command's directory of the drive `letter` through `reader`, the reader of its
  // volume just looked at (nullptr when there is none); nothing when the drive is not ready,
  // before anything is written.
  std::optional<ListingOutcome> ListReadyDrive(char letter,
                                               const std::shared_ptr<DiskReader>& reader,
                                               const ParsedCommand& command, ListingSink& out,
                                               ByteSink& messages);
  // Whether a listing of the root may list the root kept with its entries as read: the disk's
  // reader `reader` is the one of the root kept, which was read whole and is unchanged.
  bool ReusesRoot(const DiskReader& reader) const;
  // Whether the levels kept are those of the root that `reader` reads.
  bool KeepsRoot(const DiskReader& reader) const;
  // Looks up a path of plain components (those of the text `path`) through the levels kept,
  // opening what is new.
  ListingSubject LookUp(std::string_view path, const std::vector<std::string_view>& components);
  // Makes the child at `position` of the level at `depth` the next level; the subject of the
  // failed look-up when it could not be entered, else nothing.
  std::optional<ListingSubject> Enter(size_t depth, size_t position,
                                      const std::vector<std::string_view>& components);
  // Looks up a path with "." and ".." components afresh from the root kept; ".." stops at the
  // root.
  ListingSubject LookUpWithDots(const std::vector<std::string_view>& components);
  // The subject of a failed look-up after `reached` levels below the root, the components
  // from `from` on shown as given.
  ListingSubject Failed(PathStatus status, size_t reached,
                        const std::vector<std::string_view>& components, size_t from) const;
  // Copies `path` into pathText_ and puts its components, seen in the copy, into components_;
  // gives the copy. The components of the path kept, seen in the copy already, are not split
  // again.
  std::string_view SplitComponents(std::string_view path);
  // Keeps the first `count` levels (at least the root) and lets go of the rest.
  void KeepLevels(size_t count);
  // The shown names of the levels 1 to `depth`, joined by "\" and printable, as a heading
  // shows them; valid until the levels change.
  std::string_view ShownPath(size_t depth);
  // The listed directory at `depth`, read afresh when it was read before.
  std::shared_ptr<DiskDirectory> Listed(size_t depth);
  // Before a plain path of `depth` components of the disk is looked up: starts the read-ahead
  // below the root kept when it may run and is called for, or stops it for good below the depth
  // where its descriptors could take the walk's.
  void PrepareReadAhead(size_t depth);
  // Tells the read-ahead that the walk has come to the directory at `depth` of the levels kept.
  void FollowWithReadAhead(size_t depth) const;

  bool diskStarted_ = false;
  std::optional<DiskIdentity> identity_;   // the disk's volume, once it was found ready
  std::optional<ResolvedDrive> resolved_;  // the drive as looked up for the disk
  std::string notReadyReason_;             // why the drive looked at last was not ready, if known
  bool lastLookHolds_ = false;  // the last look at resolved_ may stand for the next listing
  std::chrono::steady_clock::time_point lookedAt_;  // when resolved_ was last found there
  uint64_t userWaitsAtLook_ = 0;                    // the keys taken from the user by then
  std::shared_ptr<DiskReader> reader_;              // the reader of the root kept
  std::vector<Level> levels_;      // levels_[0] is the root; each next one a directory of the last
  std::string keptPath_;           // the path text, up to its last component, that levels_ spell
  std::string pathText_;           // a deep path being looked up, copied
  bool componentsInCopy_ = false;  // components_ are seen in pathText_
  bool componentsKept_ = false;    // and are still those of keptPath_, looked up last
  std::vector<std::string_view> components_;  // the components of the path being looked up
  std::string shownPath_;   // the shown names of levels 1 to shownDepth_, as ShownPath gives
  size_t shownDepth_ = 0;   // the levels whose names shownPath_ holds
  bool labelRead_ = false;  // the label setting was read for the disk
  std::optional<std::string> diskLabel_;  // what it says, once read
  size_t keptDepth_ = 0;         // its components, levels_[1] on; 0 when no such path is kept
  bool listRootAsRead_ = false;  // the root listed next is listed with the entries kept
  std::unique_ptr<FolderReadAhead> readAhead_;  // warming the caches below the root kept
  bool readAheadTried_ = false;                 // its setting and limits looked at for this root
  ReadAheadStart readAheadStart_ = ReadAheadStart::kNever;
  size_t readAheadDepths_ = 0;  // the depth from which it may not run; 0: not for this root
  long blocksRead_ = 0;         // the blocks read from storage when the root was first listed
  std::chrono::steady_clock::time_point blocksLookedAt_;  // when the count was last looked at
};

}  // namespace qx
