// The built-in interpreter: without COMSPEC, commands run in this process through the
// interpreter library, their listings held in memory by the channel layer, so that nothing
// but the catalog is written into the working directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/drive_session.h"
#include "platform/file_channels.h"
#include "platform/host_path.h"

namespace qx {

// Whether commands run in this process: COMSPEC is not set.
bool UsesBuiltInInterpreter();

// Runs command in this process. Its listing goes into a memory listing file of `files` under
// the name of its redirection; its messages appear on the screen inside the text window as a
// spawned interpreter's would. `session` keeps the directories of the path from one command to
// the next and knows the disk. A drive that is not ready, or that holds another volume than the
// disk's, is put to the user as "Abort, Retry, Fail?": Retry tries the command again, Fail
// lets it fail without a listing, and Abort, the answer of batch use, is failure 71.
void RunBuiltInCommand(Console& console, FileChannels& files, DriveSession& session,
                       std::string_view command, const CallSite& site = CallSite::current());

// Deletes the memory listing files of the directory of `resolved` that match its last part,
// in byte order of their names; a match open on a channel is failure 55. Gives whether any
// matched.
bool DeleteMatchingMemoryListings(FileChannels& files, const ResolvedName& resolved,
                                  const CallSite& site = CallSite::current());

// Deletes the memory listing files of directory whose names pass matches, as above; matches
// is blind to case, as the system's matching of names is.
bool DeleteMemoryListingsWhere(FileChannels& files, const std::string& directory,
                               const std::function<bool(std::string_view)>& matches,
                               const CallSite& site = CallSite::current());

}  // namespace qx
