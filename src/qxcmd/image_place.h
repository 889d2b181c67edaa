// The file or device that a disk read straight from its bytes (a FAT or ISO 9660 image, an
// unmounted stick or disc) was opened from, and whether it still holds the same disk.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace qx {

// Whether the place still stands for what was opened: an image while its file is unchanged, a
// device while its node stands for the same device and the medium in it has the size it had
// (fileSize, as the opened descriptor fd finds it now).
bool ImageStillThere(const std::string& place, const struct stat& opened, int fd,
                     uint64_t fileSize);

// Whether two openings are of the same place and found it in the same state.
bool SameImage(const std::string& place, const struct stat& opened, const std::string& otherPlace,
               const struct stat& otherOpened);

}  // namespace qx
