// Where the interpreter's text goes: a descriptor, buffered and written out whole, or
// anything else that takes bytes.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// Takes the text of listings and messages.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Appends text.
  virtual void Write(std::string_view text) = 0;

  // Hands on everything collected so far; false once any write has failed.
  virtual bool Flush() { return true; }

  // The errno of the first failed write, or 0.
  virtual int Error() const { return 0; }
};

// Collects text for a descriptor and writes it out on Flush, whole, retrying short writes.
class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(int fd) : fd_(fd) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  ~OutputSink() override { Flush(); }

  // Appends text; large buffers are written out on the way.
  void Write(std::string_view text) override;

  // Writes out everything collected; false once any write has failed.
  bool Flush() override;

  // The errno of the first failed write, or 0.
  int Error() const override { return error_; }

 private:
  int fd_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace qx
