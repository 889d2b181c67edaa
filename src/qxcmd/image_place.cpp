/*
 * Compares the file status saved at opening with the path's status now, or with another opening's,
 * to tell whether both mean the same unchanged disk.
 */
#include "qxcmd/image_place.h"

#include <unistd.h>

namespace qx {

bool ImageStillThere(const std::string& place, const struct stat& opened, int fd,
                     uint64_t fileSize) {
  struct stat now {};
  // The path is looked up afresh because fd would still reach a file since deleted or replaced.
  if (::stat(place.c_str(), &now) != 0 || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino || (now.st_mode & S_IFMT) != (opened.st_mode & S_IFMT)) {
    return false;
  }
  // A swapped medium keeps the device node: its size is what tells it apart.
  if (S_ISBLK(now.st_mode)) {
    // On a block device st_size does not give the capacity; the end offset does.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    return now.st_rdev == opened.st_rdev && size >= 0 && static_cast<uint64_t>(size) == fileSize;
  }
  return now.st_size == opened.st_size && now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

bool SameImage(const std::string& place, const struct stat& opened, const std::string& otherPlace,
               const struct stat& otherOpened) {
  // Places compare as text, so two paths to one file differ.
  return otherPlace == place && otherOpened.st_dev == opened.st_dev &&
         otherOpened.st_ino == opened.st_ino && otherOpened.st_rdev == opened.st_rdev &&
         otherOpened.st_size == opened.st_size &&
         otherOpened.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
         otherOpened.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

}  // namespace qx
