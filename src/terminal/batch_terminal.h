// The host terminal when standard output is not a terminal: nothing is drawn, and keys
// come from standard input, as its bytes or, from a terminal, as the keys it sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_ending.h"
#include "console/terminal.h"

namespace qx {

// Decodes bytes a terminal sent into keys: escape sequences of the cursor, editing and
// function keys with their modifiers, Escape followed by another byte as two keys, and
// single bytes by TerminalByteKey. Returns how many bytes were used: an escape sequence
// unfinished at the end stays unused unless complete is set, when its bytes count as typed.
size_t DecodeTerminalBytes(std::string_view bytes, bool complete, std::vector<KeyEvent>& keys);

// Decodes bytes of a redirected input into keys: each byte is a character key, a line feed
// counts as Enter (13), and byte 0, which is no character key, is skipped.
void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys);

// Reads keys from a file descriptor, either as redirected input or as a terminal's input.
class ByteKeyReader {
 public:
  // Reads from fd, which it does not own; with terminalInput the bytes are decoded as a
  // terminal sends them, otherwise as redirected input.
  ByteKeyReader(int fd, bool terminalInput) : fd_(fd), terminalInput_(terminalInput) {}

  // Moves arrived keys into the queue as Terminal::ReadKeys does; onResize, when given,
  // is called when the terminal's size changed during the wait.
  bool ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize = {});

 private:
  void Decode(bool complete, std::vector<KeyEvent>& keys);

  int fd_;
  bool terminalInput_;
  bool ended_ = false;
  std::string pending_;  // bytes of an escape sequence not yet complete
};

// Opens the terminal for a run whose standard output is not a terminal; a standard input
// that is a terminal is put into raw mode until the result is destroyed.
std::unique_ptr<Terminal> OpenBatchTerminal(const CallSite& site = CallSite::current());

}  // namespace qx
