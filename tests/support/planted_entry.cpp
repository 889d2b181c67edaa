/*
 * Makes one filesystem entry per call with the matching system call and reports the result as a
 * bool, leaving errno unexamined. Sockets take a helper of their own because bind creates their
 * file. A separate fingerprint, taken before and after a run, shows whether a file was touched.
 */
#include "support/planted_entry.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_dir.h"

namespace qx::test {
namespace {

bool PlantSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too: with a 108-byte sun_path, 107 characters pass and 108 are
  // refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The socket file stays after its descriptor is closed.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

// An entry already at path makes the call fail, so nothing is replaced.
bool PlantEntry(PlantedKind kind, const std::string& path, const OutsideFiles& outside) {
  switch (kind) {
    case PlantedKind::kLinkToFile:
      return ::symlink(outside.existing.c_str(), path.c_str()) == 0;
    case PlantedKind::kDanglingLink:
      return ::symlink(outside.missing.c_str(), path.c_str()) == 0;
    case PlantedKind::kHardLink:
      // A hard link cannot cross filesystems, so path and outside.existing must share one.
      return ::link(outside.existing.c_str(), path.c_str()) == 0;
    case PlantedKind::kNamedPipe:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case PlantedKind::kLinkToZero:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case PlantedKind::kFolder:
      return ::mkdir(path.c_str(), 0755) == 0;
    case PlantedKind::kSocket:
      return PlantSocket(path);
    case PlantedKind::kDevice:
      return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
  }
  return false;
}

const char* KindName(PlantedKind kind) {
  switch (kind) {
    case PlantedKind::kLinkToFile:
      return "link to a file outside";
    case PlantedKind::kDanglingLink:
      return "dangling link";
    case PlantedKind::kHardLink:
      return "hard link to a file outside";
    case PlantedKind::kNamedPipe:
      return "named pipe";
    case PlantedKind::kLinkToZero:
      return "link to /dev/zero";
    case PlantedKind::kFolder:
      return "folder";
    case PlantedKind::kSocket:
      return "socket";
    case PlantedKind::kDevice:
      return "device node";
  }
  return "?";
}

std::string Fingerprint(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link yields its target's fingerprint and a dangling one
  // yields "".
  if (::stat(path.c_str(), &status) != 0) return "";
  // The time comes first, so rewriting identical bytes still shows; 5 s, 7 ns and "Hi" give
  // "5.7:Hi".
  return std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
         ":" + ReadWholeFile(path);
}

}  // namespace qx::test
