// Listing files: the text files into which the command interpreter lists a directory, their
// names, and the reading of their lines back into the entries of that directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "platform/file_channels.h"

namespace qx {

// What ReadNextEntry found: the end of the listing, a file, a subdirectory, an entry whose
// status may not be read, or the line that says the directory itself may not be read.
enum class EntryKind : int16_t {
  kEnd = 0,
  kFile = 1,
  kDirectory = 2,
  kUnreadable = 3,
  kAccessDenied = 4
};

// The state that the listing reader shares with the directory walk.
struct ListingState {
  Text currentListingLine;  // the last line that ReadNextEntry read, unchanged
  int64_t unreadCount = 0;  // entries and folders of the run that could not be read
};

// The volume listing file, as the listing command names it.
inline constexpr std::string_view kVolumeListingFile = "~volume~.tmp";

// The volume listing file, as it is opened and deleted (the same file: names ignore case).
inline constexpr std::string_view kVolumeListingFileUpper = "~VOLUME~.TMP";

// The deepest walk that has a listing file of its own name.
inline constexpr int16_t kDeepestListing = 255;

// Whether name is the listing file of a depth from 1 to 255 ("~~~.1" to "~~~.255", written as
// ListingFileName writes them); a user's "~~~" or "~~~.txt" is not.
bool IsListingFileName(std::string_view name);

// Whether name is one of the program's scratch files: a listing file, or the volume listing
// file in any case.
bool IsScratchFileName(std::string_view name);

// The listing file of a walk depth: "~~~", "." and the depth's digits (~~~.1 for the root).
Text ListingFileName(int16_t depth);

// Reads the channel's listing up to its next entry and gives the entry's name and kind, or
// the empty string and kEnd after the summary line that closes the listing; every line read
// goes to state. A listing that ends without its summary is not whole: failure 71 (the drive
// not ready) from the built-in interpreter, else 53, as for a listing that is not there.
Text ReadNextEntry(FileChannels& files, int16_t channel, EntryKind& kind, ListingState& state,
                   const CallSite& site = CallSite::current());

}  // namespace qx
