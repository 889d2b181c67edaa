// Turns the bytes a terminal sends into key presses: control sequences of the cursor, editing
// and function keys, Escape followed at once by a key as Alt with that key, a lone Escape once
// no more bytes follow it for a short while, the bytes of one UTF-8 character kept together,
// and the text of a bracketed paste as pasted characters. It reads nothing and knows no clock:
// bytes and the times between their arrivals are given to it, and those times tell the bytes
// of one sequence from keys typed one after another.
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
  // How long a lone Escape waits for a following byte unless ESCDELAY says otherwise: long
  // enough for "[" or "O" over a slow link.
  static constexpr std::chrono::milliseconds kDefaultEscapeDelay{100};
  // A byte that follows Escape within this time makes Alt with its key; terminals send the
  // two at once, and no one types two keys this close together.
  static constexpr std::chrono::milliseconds kAltWindow{10};
  // How long each further byte of a sequence that has begun ("ESC [", "ESC O" and what
  // follows), of a UTF-8 character or of a paste's end may take, at the least.
  static constexpr std::chrono::milliseconds kSequenceDelay{250};

  // With utf8, the bytes of one well-formed UTF-8 character give one character key followed
  // by continuation keys; otherwise every byte is a key of its own. escapeDelay is how long a
  // lone Escape waits for the byte after it.
  explicit KeyDecoder(bool utf8, std::chrono::milliseconds escapeDelay = kDefaultEscapeDelay);

  // Takes bytes that arrived together, elapsed after the previous call (bytes may be empty
  // when only time has passed), and appends the keys they complete. Unknown sequences give
  // no key.
  void Feed(std::string_view bytes, std::chrono::milliseconds elapsed, std::vector<KeyEvent>& keys);

  // Takes bytes that waited before the terminal was first read: typed one by one at times not
  // known, so an Escape among them is never Alt, yet a cursor key's sequence stays whole.
  void FeedTypedAhead(std::string_view bytes, std::vector<KeyEvent>& keys);

  // Takes what still waits as it stands, for the end of the input.
  void Finish(std::vector<KeyEvent>& keys);

  // How much longer the waiting bytes may wait for the rest of their sequence (at least
  // 1 ms), or nothing when no byte waits.
  std::optional<std::chrono::milliseconds> Patience() const;

 private:
  // When a pending byte came after the one before it: at once (in the same read), later by
  // some milliseconds, or at a time not known (typed ahead).
  using Gap = std::chrono::milliseconds;
  static constexpr Gap kUnknownGap{-1};

  void Append(std::string_view bytes, Gap firstGap, Gap laterGaps);
  std::chrono::milliseconds Limit() const;
  void Decode(bool complete, std::vector<KeyEvent>& keys);
  std::optional<size_t> DecodeKey(size_t at, bool complete, bool alt, std::vector<KeyEvent>& keys);
  std::optional<size_t> DecodeEscape(size_t at, bool complete, bool alt,
                                     std::vector<KeyEvent>& keys);
  std::optional<size_t> DecodePasted(size_t at, bool complete, std::vector<KeyEvent>& keys);
  bool ComesAtOnce(size_t at) const;

  bool utf8_;
  std::chrono::milliseconds escapeDelay_;
  std::chrono::milliseconds sequenceDelay_;
  std::string pending_;                 // bytes of a key not yet complete
  std::vector<Gap> gaps_;               // for each pending byte, when it came after the one before
  std::chrono::milliseconds quiet_{0};  // time since the last byte came, while bytes wait
  bool pasting_ = false;                // between the start and the end of a bracketed paste
};

}  // namespace qx
