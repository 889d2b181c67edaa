// A terminal's input in raw mode: every key arrives as the bytes the terminal sends, at once,
// with nothing echoed, no signal keys and no flow control.
#pragma once

#include <termios.h>

#include <cstddef>

#include "base/run_ending.h"

namespace qx {

// Puts the terminal on fd in raw mode and puts its settings back on destruction, and for the
// time of a suspend. Bytes typed before are kept: they are read as type-ahead.
class RawInputMode {
 public:
  // Sets the mode; a terminal whose settings cannot be read or set fails with
  // kRunTimeInitialization. Arms the crash restore with the old settings.
  RawInputMode(int fd, const CallSite& site);
  ~RawInputMode();
  RawInputMode(const RawInputMode&) = delete;
  RawInputMode& operator=(const RawInputMode&) = delete;

  // How many of the first bytes read came in before raw mode and had a carriage return (the
  // Enter key) turned into a line feed by the old mode; 0 when it turned nothing.
  size_t ConvertedBytes() const { return convertedBytes_; }

 private:
  int fd_;
  termios saved_{};
  size_t convertedBytes_ = 0;
};

}  // namespace qx
