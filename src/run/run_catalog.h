// The main routine: the start-up banner, the dialogue and the endless disk loop.
#pragma once

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The title a catalog gets when none is typed.
inline constexpr const char* kUntitledCatalog = "Untitled Catalog";

// Runs the whole catalogue; it never returns, the run ends through a RunEnding.
[[noreturn]] void RunCatalog(Console& console, FileChannels& files);

}  // namespace qx
