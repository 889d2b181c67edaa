#include "terminal/raw_input_mode.h"

#include <sys/ioctl.h>

#include "terminal/terminal_signals.h"

namespace qx {

RawInputMode::RawInputMode(int fd, const CallSite& site) : fd_(fd) {
  if (tcgetattr(fd_, &saved_) != 0) RaiseFailure(kRunTimeInitialization, site);
  termios raw = saved_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays, so that standard error remains readable.
  ArmCrashRestore({fd_, saved_, {}, -1, -1});
  // A suspend hands the old settings to the shell and a continue takes raw mode again; the
  // screen terminal arms the same with its own modes once it has set them.
  ArmSuspendModes({fd_, saved_, raw, {}, {}});
  // TCSANOW, not TCSAFLUSH: keys typed ahead are the user's and stay in the queue.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    DisarmCrashRestore();
    DisarmSuspendModes();
    RaiseFailure(kRunTimeInitialization, site);
  }
  // The old mode converted each byte as it arrived, so the bytes waiting now went through it.
  int waiting = 0;
  const bool converted = (saved_.c_iflag & ICRNL) != 0 && (saved_.c_iflag & IGNCR) == 0;
  if (converted && ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    convertedBytes_ = static_cast<size_t>(waiting);
  }
}

RawInputMode::~RawInputMode() {
  DisarmSuspendModes();
  // Keys left unread were meant for this program, not for whatever reads the terminal next.
  tcsetattr(fd_, TCSAFLUSH, &saved_);
  DisarmCrashRestore();
}

}  // namespace qx
