// Entries put at a name that a program writes or reads, standing in for what a user, or
// anyone who may write to the folder, could have left there: links, pipes, devices, folders.
#pragma once

#include <string>

namespace qx::test {

// The kinds of entry that can be put at a name.
enum class PlantedKind {
  kLinkToFile,    // a symbolic link to an existing file outside
  kDanglingLink,  // a symbolic link to a name outside that does not exist
  kHardLink,      // a second name of an existing file outside
  kNamedPipe,     // a FIFO without a reader
  kLinkToZero,    // a symbolic link to /dev/zero, a device that never ends
  kFolder,        // an empty folder
  kSocket,        // a bound Unix socket
  kDevice,        // a character device node (only the superuser can make one)
};

// The files outside the folder that links point to.
struct OutsideFiles {
  std::string existing;  // a file that links point to
  std::string missing;   // a name that dangling links point to and nothing may create
};

// Puts an entry of kind at path; false when this host or user cannot make one.
bool PlantEntry(PlantedKind kind, const std::string& path, const OutsideFiles& outside);

// The kind's name, for test messages.
const char* KindName(PlantedKind kind);

// The bytes and the modification time of the file at path, as one comparable text; empty
// when there is no such file.
std::string Fingerprint(const std::string& path);

}  // namespace qx::test
