// The run state that the dialogue fills in and the disk loop reads.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace qx {

// The answers of the dialogue and the number of the disk being processed.
struct CatalogRun {
  Text driveLetter;        // the drive's letter in upper case, "A" to "Z"
  Text driveRoot;          // the drive letter followed by ":\"
  Text fileCommentAnswer;  // the key pressed at the file-comment question, upper-cased
  Text diskCommentAnswer;  // the key pressed at the disk-comment question, upper-cased
  Text title;              // the catalog title as typed, "Untitled Catalog" when empty
  int16_t diskNumber = 0;  // the disk being processed, from 1
};

}  // namespace qx
