// Turns the bytes a terminal sends into key presses: control sequences of the cursor, editing
// and function keys, Escape followed by a key as Alt with that key, a lone Escape once no
// more bytes follow it for a short while, and the bytes of one UTF-8 character kept together.
// It reads nothing and knows no clock: bytes and the time passed are given to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace qx {

// Decodes one terminal's input, keeping the bytes of an unfinished sequence between calls.
class KeyDecoder {
 public:
  // How long the rest of a sequence may take after its last byte before what has come is
  // taken as it stands: a lone Escape, or Alt with "[" or "O".
  static constexpr std::chrono::milliseconds kEscapeDelay{25};

  // With utf8, the bytes of one well-formed UTF-8 character give one character key followed
  // by continuation keys; otherwise every byte is a key of its own.
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  // Takes bytes that arrived elapsed after the previous call (bytes may be empty when only
  // time has passed) and appends the keys they complete. Unknown sequences give no key.
  void Feed(std::string_view bytes, std::chrono::milliseconds elapsed, std::vector<KeyEvent>& keys);

  // Takes what still waits as it stands, for the end of the input.
  void Finish(std::vector<KeyEvent>& keys);

  // How much longer the waiting bytes may wait for the rest of their sequence (at least
  // 1 ms), or nothing when no byte waits.
  std::optional<std::chrono::milliseconds> Patience() const;

 private:
  void Decode(bool complete, std::vector<KeyEvent>& keys);

  bool utf8_;
  std::string pending_;                 // bytes of a key not yet complete
  std::chrono::milliseconds quiet_{0};  // time since the last byte came, while bytes wait
};

}  // namespace qx
