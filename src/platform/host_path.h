// How a file name given by the system becomes the path of a file on this host. Names are
// matched without regard to ASCII case: an entry of exactly the name is taken first; without
// one, a name finds an existing file whatever the case of its letters, and where several
// files differ only in case the first in byte order wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/run_ending.h"
#include "base/text.h"

namespace qx {

// A name taken apart by the naming rules, before any directory is looked at: the absolute
// path as a list of parts, of which the leading ones came from the current directory.
struct NameParts {
  std::vector<std::string> directories;  // the directory parts from the root down
  size_t exactDirectories = 0;           // how many leading parts are the current directory's own
  std::string last;                      // the last part as given
  bool isPattern = false;                // whether the last part holds "*" or "?"
};

// A name resolved to a directory and an entry in it.
struct ResolvedName {
  std::string directory;   // absolute path of the directory, without a trailing "/" ("/" itself
                           // for the root)
  std::string entry;       // the existing entry's own name, or the last part as given
  bool exists = false;     // whether an existing entry matched the last part
  bool isPattern = false;  // whether the last part holds "*" or "?" (then nothing is matched)

  // The absolute path of the entry: the canonical path that identifies an open file.
  std::string CanonicalPath() const;
};

// While one lives, the current directory is looked up once, at the first relative name, and
// that folder is used for every name after it: the program never changes its directory
// during a run.
class WorkingFolderPin {
 public:
  WorkingFolderPin();
  ~WorkingFolderPin();
  WorkingFolderPin(const WorkingFolderPin&) = delete;
  WorkingFolderPin& operator=(const WorkingFolderPin&) = delete;
};

// Applies the naming rules to name and puts it after the current directory, without looking
// at any directory: the failures 68 and 64 of ResolveName (and 76 when the current directory
// itself is gone).
NameParts ParseName(std::string_view name, bool allowPattern,
                    const CallSite& site = CallSite::current());

// For a name of an entry of the current directory, without a drive prefix or a directory
// part: the absolute path of the current directory, as ParseName and then LocateName take it,
// after ParseName's checks and failures (no pattern allowed), without looking at the
// directory; valid until the current directory changes. nullptr for any other name, which is
// left to ParseName.
const std::string* DirectoryOfEntry(std::string_view name,
                                    const CallSite& site = CallSite::current());

// Finds the directories and the entry of parsed without regard to case: a directory part
// takes the directory of exactly its name, else the first matching directory in byte order;
// the last part takes the entry of exactly its name, else the first matching entry of any
// kind. An exact name costs one look-up, never a reading of the directory. A directory on the way
// that does not exist is failure 76. A directory that cannot be listed is taken with the name as
// given, and the host decides at the open.
ResolvedName LocateName(const NameParts& parsed, const CallSite& site = CallSite::current());

// Resolves name against the current directory (ParseName, then LocateName). A name with a
// drive prefix ("A:") is failure 68; a refused character, a bad "." or ".." part, a missing
// last part, a part or path beyond the host's limits, or "*" or "?" in a directory part is
// failure 64, and so is a pattern unless allowPattern; a directory on the way that does not
// exist is failure 76.
ResolvedName ResolveName(std::string_view name, bool allowPattern,
                         const CallSite& site = CallSite::current());

// The entry of directory whose name equals name without regard to case: name itself when it
// exists, else the first in byte order where several do; empty when none does or the
// directory cannot be listed.
std::string FindEntryIgnoringCase(const std::string& directory, std::string_view name);

// The path of entry inside directory.
std::string JoinPath(std::string_view directory, std::string_view entry);
// Puts the path JoinPath makes into path, in the room path already has.
void AssignJoinedPath(std::string& path, std::string_view directory, std::string_view entry);

}  // namespace qx
