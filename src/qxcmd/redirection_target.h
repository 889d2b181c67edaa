// The file that a "> file" or ">> file" redirection writes: opened without following links
// and without waiting, refused unless it is a regular file, and taken back when the listing
// written into it is not whole.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/unique_fd.h"

namespace qx {

// One redirection's file, from its open to its close or its removal.
class RedirectionTarget {
 public:
  RedirectionTarget() = default;
  RedirectionTarget(const RedirectionTarget&) = delete;
  RedirectionTarget& operator=(const RedirectionTarget&) = delete;

  // Opens name to be emptied (or appended to, when append); false, with nothing changed, when
  // the name is empty, cannot be opened, or is a link, a pipe, a device or a folder.
  bool Open(const std::string& name, bool append);

  // The open descriptor.
  int Fd() const { return fd_.Get(); }

  // Closes the file; the errno of a failing close, else 0.
  int Close();

  // Takes back what this redirection wrote: a file it created or emptied is removed, a file it
  // appended to is cut back to its length before. Only the file it opened is touched, and only
  // while that file still has its name.
  void Discard();

 private:
  // Whether the entry at name_ is still the regular file that was opened.
  bool StillAtItsName() const;

  UniqueFd fd_;
  std::string name_;
  bool removeOnDiscard_ = false;  // created or emptied by this redirection
  off_t lengthBefore_ = 0;        // the length of a file appended to, when it was opened
  dev_t device_ = 0;              // the opened file's device and inode
  ino_t inode_ = 0;
};

}  // namespace qx
