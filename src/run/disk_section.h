// The opening of each disk's section of the catalog, and the normal end of the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "platform/file_channels.h"

namespace qx {

// The text of a disk's centred heading: "Disk Number", the number's text, " of " and the title.
Text DiskHeadingText(int16_t diskNumber, std::string_view title);

// Opens the section of disk `diskNumber` in a catalog that ended after its previous disk: the
// lines that turn its end into the disk break. Nothing is asked.
void ContinueCatalog(FileChannels& files, int16_t diskNumber, std::string_view title);

// Ends the section of a disk whose walk is whole with the catalog's end, an empty line and the
// rule, which the break before another disk begins with as well; the catalog is made durable
// from then on while the run goes on.
void EndDiskSection(FileChannels& files);

// Disk 1 gets the catalog's heading; before a later disk the user is asked whether there is
// another: yes writes the rest of the disk break, anything else ends the run normally (no
// return), saying how many of the run's entries could not be read (`unreadCount`) when any
// could not.
void OpenDiskSection(Console& console, FileChannels& files, int16_t diskNumber,
                     std::string_view title, int64_t unreadCount);

}  // namespace qx
