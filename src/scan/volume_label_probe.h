// The volume label probe: the drive's root listed into the volume listing file, its label
// line written into the catalog, and the optional disk comment asked for.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "catalog/catalog_layout.h"
#include "console/console.h"
#include "platform/drive_session.h"
#include "platform/file_channels.h"

namespace qx {

// Reads the volume listing open on channel up to its volume label line and gives the label
// text: kLabelPrefix and the label, or kNoLabelText. The first line is read before
// any end test, so an empty listing is failure 62.
Text SearchVolumeLabel(FileChannels& files, int16_t channel);

// Has the drive's root listed in `session`, then writes the disk's label line (and, when
// diskCommentAnswer is "Y", the disk comment the user types) into the catalog, then empties the
// dialogue area.
void ProbeVolumeLabel(Console& console, FileChannels& files, DriveSession& session,
                      std::string_view driveLetter, std::string_view diskCommentAnswer);

}  // namespace qx
