#include "qxcmd/output_sink.h"

#include <unistd.h>

#include <cerrno>

namespace qx {

void OutputSink::Write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= 64 * 1024) Flush();
}

bool OutputSink::Flush() {
  size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(written);
  }
  buffer_.clear();
  return error_ == 0;
}

}  // namespace qx
