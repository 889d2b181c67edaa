// Listing files held in memory: the redirection targets of the built-in interpreter, kept by
// the channel layer under the names they would have in their directory, so that the walk
// opens, reads and deletes them as files while nothing reaches the disk.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_path.h"
#include "qxcmd/dir_listing.h"

namespace qx {

// The content of one listing file: bytes as written, and entry lines that are made only when
// a reader reaches them.
class MemoryListing {
 public:
  // Appends bytes.
  void Append(std::string_view bytes);
  // Appends the entry lines and summary of a listing, to be made as they are read.
  void AppendEntryLines(EntryLines lines);

  // The number of pieces appended so far, for CutBack.
  size_t Pieces() const { return pieces_.size(); }

  // Forgets what was appended after the first `pieces` pieces.
  void CutBack(size_t pieces) { pieces_.resize(std::min(pieces, pieces_.size())); }

  // Marks the file as taken back by the interpreter that made it: it is not there, and no file
  // on disk of its name stands in for it.
  void MarkRemoved() { removed_ = true; }

  // Whether the file was taken back.
  bool Removed() const { return removed_; }

  // Empties the listing to be written anew, keeping the room of its heading for the next one.
  void Clear();

 private:
  friend class MemoryListingReader;

  // Bytes, or entry lines to be made.
  struct Piece {
    std::string bytes;
    std::optional<EntryLines> lines;
  };

  std::vector<Piece> pieces_;
  std::string spareBytes_;  // the room of a cleared listing's heading, for its next one
  bool removed_ = false;
};

// Reads one memory listing from its start. Each reader makes the entry lines for itself and
// lets go of what it has handed on, so a listing being read holds a few kilobytes of lines
// whatever its length.
class MemoryListingReader {
 public:
  explicit MemoryListingReader(std::shared_ptr<const MemoryListing> listing)
      : listing_(std::move(listing)) {}

  // The next bytes of the listing, as they are held or made: valid until the next call while
  // nothing is appended to the listing, and empty at the end.
  std::string_view NextSpan();

  // Lets go of the listing and the lines made of it, keeping the room they were made in.
  void Release();

  // Reads listing from its start, in the room of the lines made before.
  void Restart(std::shared_ptr<const MemoryListing> listing);

 private:
  std::shared_ptr<const MemoryListing> listing_;
  size_t piece_ = 0;                 // the piece being read
  bool handedOn_ = false;            // whether the piece's bytes have been handed on
  std::optional<EntryLines> lines_;  // the entry lines of the piece being read
  std::string made_;                 // the batch of lines handed on last
};

// The memory listing files of a run, by directory and name; the channel layer holds them.
class MemoryListings {
 public:
  // A new, empty listing file `name` in `directory`, which replaces any there whose name
  // differs from it at most in case, as writing the file on a case-blind disk would.
  std::shared_ptr<MemoryListing> Create(const std::string& directory, std::string_view name);

  // The listing file of `directory` named `name`, taken exactly, else without regard to case;
  // `storedName` gets the name it has. nullptr when there is none.
  std::shared_ptr<MemoryListing> Find(const std::string& directory, std::string_view name,
                                      std::string* storedName = nullptr) const;

  // Whether no listing file is held at all.
  bool Empty() const { return directories_.empty(); }

  // The names of the listing files of `directory` for which `matches` holds, in no particular
  // order, each with its listing; both stay valid until the file is removed or replaced.
  std::vector<std::pair<std::string_view, const MemoryListing*>> FilesIn(
      const std::string& directory, const std::function<bool(std::string_view)>& matches) const;

  // The number of listing files of `directory`.
  size_t CountIn(const std::string& directory) const;
  // Forgets the listing file `name` of `directory`; its open readers read on.
  void Remove(const std::string& directory, std::string_view name);
  // Forgets every listing file of `directory`; their open readers read on.
  void RemoveFolder(const std::string& directory);

 private:
  // Hashes a name as its upper case form hashes, so that names that differ only in case meet.
  struct CaseBlindHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  // Whether two names are equal without regard to ASCII case.
  struct CaseBlindEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // The listing files of one directory, each under the name it was made with: names that
  // differ only in case are one file.
  using Files = std::unordered_map<std::string, std::shared_ptr<MemoryListing>, CaseBlindHash,
                                   CaseBlindEqual>;
  // By directory, then by name without regard to case.
  std::map<std::string, Files, std::less<>> directories_;
  // The directory found last, or nullptr: the walk looks up the same one again and again.
  mutable const std::pair<const std::string, Files>* lastFolder_ = nullptr;

  // The files of directory, or nullptr when it holds none.
  const Files* FolderOf(const std::string& directory) const;
  // The files of directory, made when it holds none.
  Files& MadeFolderOf(const std::string& directory);
};

// The directory of a parsed name as LocateName finds it; without a look at the disk when all
// its parts are the current directory's own.
std::string DirectoryOf(const NameParts& parsed, const CallSite& site = CallSite::current());

}  // namespace qx
