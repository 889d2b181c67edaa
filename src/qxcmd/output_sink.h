// Buffered output to one descriptor, remembering the first write error.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// Collects text for a descriptor and writes it out on Flush, whole, retrying short writes.
class OutputSink {
 public:
  explicit OutputSink(int fd) : fd_(fd) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  ~OutputSink() { Flush(); }

  // Appends text; large buffers are written out on the way.
  void Write(std::string_view text);

  // Writes out everything collected; false once any write has failed.
  bool Flush();

  // The errno of the first failed write, or 0.
  int Error() const { return error_; }

 private:
  int fd_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace qx
