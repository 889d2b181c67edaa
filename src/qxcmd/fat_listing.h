// The DIR listing of a drive whose place is a FAT volume read straight from its image file or
// unmounted device: the stored short names, the long names as real names, sizes, and dates and
// times as stored; hidden and system entries and the label left out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qxcmd/code_page.h"
#include "qxcmd/dir_listing.h"
#include "qxcmd/fat_volume.h"

namespace qx {

// A FAT volume opened for a drive, with what every listing of it needs.
struct FatDrive {
  std::unique_ptr<FatVolume> volume;
  CodePage codePage;
  std::string label;   // from the root's label entry, else the boot sector
  std::string serial;  // "1A2B-3C4D", empty without one
};

// Opens the FAT volume at `place`, read only; nothing when it cannot be opened or read as one,
// or its root directory cannot be read.
std::optional<FatDrive> OpenFatDrive(const std::string& place);

// " Volume Serial Number is 1A2B-3C4D", without line end.
std::string SerialLine(std::string_view serial);

// Writes the listing of the DIR path `path` of the FAT drive `letter` into `out`, its messages
// into `err`, with the label `label`: "File not found" for a path that names no directory
// (kNotFound), else the entry lines (kListed). Nothing when a directory on the way cannot be
// read (the image damaged or the device gone), before anything is written.
std::optional<ListingOutcome> WriteFatListing(char letter, std::string_view label, FatDrive& drive,
                                              std::string_view path, ListingSink& out,
                                              ByteSink& err);

}  // namespace qx
