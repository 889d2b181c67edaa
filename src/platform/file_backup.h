// Keeping the previous version of a file that a run is about to replace.
#pragma once

#include <string_view>

#include "base/run_ending.h"

namespace qx {

// Renames the existing file name (found as the channels find it, without regard to case) to
// backupName in the same folder, replacing an older backup, in one atomic step, and puts an
// empty file of the same mode at its name. A name that is a link keeps its link: the file it
// points to is renamed beside itself and its empty successor is made there. Nothing happens when
// there is no file or it is not a regular file. A file that another run holds open is failure 70,
// as at its open for output; a rename the host refuses is its host error's failure.
void KeepPreviousVersion(std::string_view name, std::string_view backupName,
                         const CallSite& site = CallSite::current());

}  // namespace qx
