/*
 * Batches text in memory and stops writing at the first error.
 */
#include "qxcmd/output_sink.h"

#include "base/write_all.h"

namespace qx {

void OutputSink::Write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= 64 * 1024) Flush();
}

bool OutputSink::Flush() {
  // After a failure, later text is dropped, leaving no gap mid-output.
  if (error_ == 0) error_ = WriteAll(fd_, buffer_);
  buffer_.clear();
  return error_ == 0;
}

}  // namespace qx
