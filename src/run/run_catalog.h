// The main routine: the start-up banner, the dialogue and the endless disk loop.
#pragma once

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The title a catalog gets when none is typed.
inline constexpr const char* kUntitledCatalog = "Untitled Catalog";

// Runs the whole catalogue; it never returns, the run ends through a RunEnding.
[[noreturn]] void RunCatalog(Console& console, FileChannels& files);

// Adds disks to the catalog of the working folder: its title is kept and the title question
// left out, and the disks are numbered on from its last. A file that is not one whole catalog
// (missing, cut off, not a catalog) ends the run at once with kNotAWholeCatalogStatus and a
// message on standard error, before anything is asked or changed.
[[noreturn]] void AddToCatalog(Console& console, FileChannels& files);

}  // namespace qx
