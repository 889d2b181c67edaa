// Reads keys from a file descriptor: a terminal's input through the key decoder, or the bytes
// of a redirected input as they are.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "terminal/arrival_reader.h"
#include "terminal/key_decoder.h"

namespace qx {

// Decodes bytes of a redirected input into keys: each byte is a character key, a line feed
// counts as Enter (13), and byte 0, which is no character key, is skipped.
void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys);

// How long a lone Escape waits for the rest of a sequence by the ESCDELAY setting, read as
// curses programs read it: whole milliseconds, 0 or more; without a setting, or with one
// that is no such number, the decoder's own delay.
std::chrono::milliseconds EscapeDelayOf(const char* setting);

// Takes keys from one descriptor, which it does not own.
class KeyReader {
 public:
  // Reads fd as redirected input: its bytes are the keys.
  static KeyReader Redirected(int fd);
  // Reads fd as a terminal's input, on a thread that stamps each read with its arrival time,
  // with the Escape delay of the ESCDELAY setting. The first convertedBytes bytes came in
  // before raw mode, and a line feed among them was the Enter key.
  static KeyReader FromTerminal(int fd, bool utf8, size_t convertedBytes);

  // Moves arrived keys into the queue as Terminal::ReadKeys does; onResize, when given, is
  // called when the terminal's size changed during the wait.
  bool ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize = {});

 private:
  KeyReader(int fd, std::optional<KeyDecoder> decoder, size_t convertedBytes);
  void StartArrivals();
  void TakeArrivals(std::vector<KeyEvent>& keys);
  void Decode(std::string_view bytes, std::chrono::steady_clock::time_point when,
              std::vector<KeyEvent>& keys);
  bool Waiting() const;

  int fd_;
  std::optional<KeyDecoder> decoder_;        // for a terminal's input
  std::unique_ptr<ArrivalReader> arrivals_;  // for a terminal's input, unless it failed to start
  size_t convertedBytes_;
  size_t typedAheadBytes_ = 0;  // bytes that waited before the first read, typed at unknown times
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastFed_;
};

}  // namespace qx
