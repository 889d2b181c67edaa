// The console: the screen model, the type-ahead queue and the host terminal together,
// with the keyboard operations of the dialogue (single key, key poll, line input).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace qx {

// The screen and keyboard of the run.
class Console {
 public:
  // A console drawing on and reading from terminal, which outlives it.
  explicit Console(Terminal& terminal) : terminal_(terminal) {}

  // The screen model, the print target of screen statements.
  Screen& GetScreen() { return screen_; }
  // The type-ahead queue.
  KeyQueue& Keys() { return keys_; }

  // Waits for a key that is not discarded and not pasted; returns its code, or code 0 for an
  // extended or break key. A character of several bytes gives its first byte and is taken whole.
  Text SingleKey(const CallSite& site = CallSite::current());
  // Returns "" when no key waits, one byte for a character key (taking a character of several
  // bytes whole), 0 and the scan code for an extended key; break, discarded and pasted keys are
  // dropped.
  Text KeyPoll(const CallSite& site = CallSite::current());
  // Reads one edited line after writing prompt; ends the line unless stayOnLine is set.
  Text LineInput(std::string_view prompt, bool stayOnLine,
                 const CallSite& site = CallSite::current());
  // Shows the model on the terminal now.
  void Present();
  // The time spent so far waiting for the user's keys, which a count of time taken by the
  // program leaves out.
  std::chrono::steady_clock::duration KeyWaitTime() const { return keyWaits_; }
  // Drops the type-ahead: the keys in the queue and those the terminal already holds, so
  // that the next key read is one pressed from now on.
  void DropTypeAhead();

 private:
  // The next key that is not discarded, pasted keys only when pastedToo is set.
  KeyEvent NextKey(bool pastedToo, const CallSite& site);

  Screen screen_;
  KeyQueue keys_;
  Terminal& terminal_;
  uint64_t presented_ = 0;  // the screen's generation when it was last presented
  std::chrono::steady_clock::duration keyWaits_{};  // the sum of the waits for keys
};

}  // namespace qx
