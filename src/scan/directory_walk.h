// The directory walk: one directory listed, its files written into the catalog as entry
// lines (with the optional file comments), its subdirectories walked depth first.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "platform/drive_session.h"
#include "platform/file_channels.h"
#include "scan/listing_reader.h"
#include "scan/walk_progress.h"

namespace qx {

// The column of the search status line where the directory path starts.
inline constexpr int kStatusPathColumn = 15;

// Shows "Now searching" and the directory path on row 1 of the dialogue area; the cursor
// stays right after the path.
void DrawSearchStatusLine(Screen& screen, std::string_view directoryPath);

// The path of a subdirectory: the root's path already ends in "\", deeper ones get one. A path
// beyond the string limit is failure 5.
Text SubdirectoryPath(std::string_view directoryPath, int16_t depth, std::string_view entryName,
                      const CallSite& site = CallSite::current());

// Catalogues the directory directoryPath (A:\ at depth 1, A:\DOS at depth 2, ...) and every
// directory below it, each listed in `session`; fileCommentAnswer "Y" asks for a comment on each
// file. Every file and folder met is counted in `progress`.
void CatalogDirectory(Console& console, FileChannels& files, DriveSession& session,
                      ListingState& listing, std::string_view directoryPath, int16_t depth,
                      std::string_view fileCommentAnswer, WalkProgress& progress);

}  // namespace qx
