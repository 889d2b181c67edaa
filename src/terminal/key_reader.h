// Reads keys from a file descriptor: a terminal's input through the key decoder, or the bytes
// of a redirected input as they are.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "terminal/key_decoder.h"

namespace qx {

// Decodes bytes of a redirected input into keys: each byte is a character key, a line feed
// counts as Enter (13), and byte 0, which is no character key, is skipped.
void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys);

// Takes keys from one descriptor, which it does not own.
class KeyReader {
 public:
  // Reads fd as redirected input: its bytes are the keys.
  static KeyReader Redirected(int fd);
  // Reads fd as a terminal's input; the first convertedBytes bytes came in before raw mode,
  // and a line feed among them was the Enter key.
  static KeyReader FromTerminal(int fd, bool utf8, size_t convertedBytes);

  // Moves arrived keys into the queue as Terminal::ReadKeys does; onResize, when given, is
  // called when the terminal's size changed during the wait.
  bool ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize = {});

 private:
  KeyReader(int fd, std::optional<KeyDecoder> decoder, size_t convertedBytes);
  void Decode(std::string_view bytes, std::vector<KeyEvent>& keys);
  bool Waiting() const;

  int fd_;
  std::optional<KeyDecoder> decoder_;  // for a terminal's input
  size_t convertedBytes_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastFed_;
};

}  // namespace qx
