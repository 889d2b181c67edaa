// Commands and file deletion: a command line run through the command interpreter, and the
// deletion of every file that a name or a "*"/"?" pattern matches.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/drive_session.h"
#include "platform/file_channels.h"

namespace qx {

// Runs command in `session`: without COMSPEC (as the session settled it for the disk, see
// DriveSession::RunsCommandsBuiltIn) in this process, its listing held in memory by
// `files` (see RunBuiltInCommand), which asks about a drive that is not ready; otherwise
// through the interpreter that COMSPEC names, as it is (see RunCommandThrough), once the
// session has confirmed the disk in its drive (see DriveSession::ConfirmDisk). There the
// target of a "> name" redirection is removed first, with every entry equal to it but for
// case; anything but a regular file there is failure 75, and nothing is run.
void RunCommand(Console& console, FileChannels& files, DriveSession& session,
                std::string_view command, const CallSite& site = CallSite::current());

// Runs command through the interpreter at interpreterPath and waits until it has exited
// and its output is read; a child it leaves behind is not waited for. What the interpreter
// writes appears on the screen inside the text window; its exit status is not examined, but
// an interpreter ended by a signal leaves no "> name" target behind. An
// empty path or a refused start is failure 5, or 7 for lack of memory. A termination signal
// ends the interpreter and then the run, before its redirection target is ever read.
void RunCommandThrough(Console& console, const std::string& interpreterPath,
                       std::string_view command, const CallSite& site = CallSite::current());

// Deletes the listings held in memory, and every regular file of the pattern's directory,
// that match its last part. Until an interpreter has been started to write a listing to the
// disk, a name without "*" or "?" deletes on the disk only the file of exactly that name, so
// the directory is not read. No match is failure 53; a match open on a channel (under any
// name: a link to it, or a second spelling) is failure 55; matches deleted before a failure
// stay deleted.
void DeleteMatching(FileChannels& files, std::string_view pattern,
                    const CallSite& site = CallSite::current());

// Whether a file name is one of the names the program gives its own scratch files.
using ScratchNameTest = bool (*)(std::string_view name);

// Deletes the listings held in memory, and the regular files of the current directory, whose
// names pass isScratch; the files only once an interpreter has been started to write a listing
// to the disk, since none can be the program's own before. A match that is the file of an open
// channel (under any name) is failure 55, and no match is no failure.
void DeleteScratchFiles(FileChannels& files, ScratchNameTest isScratch,
                        const CallSite& site = CallSite::current());

// Removes every regular file of the current directory whose name passes isScratch, but never
// the file of an output channel under any name, ignoring what cannot be removed; it never
// fails, so it can run while a run is ending. Until an interpreter has been started to write
// a listing to the disk there is nothing of the run's own to remove, and nothing is read.
void RemoveScratchFiles(ScratchNameTest isScratch);

}  // namespace qx
