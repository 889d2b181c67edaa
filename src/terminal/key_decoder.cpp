#include "terminal/key_decoder.h"

#include <algorithm>

#include "terminal/key_sequences.h"
#include "terminal/terminal_glyphs.h"

namespace qx {

namespace {

// A sequence that has not ended after this many bytes is no key's; it is dropped.
constexpr size_t kLongestSequence = 32;

// A control sequence at the start of some bytes.
struct Sequence {
  size_t length = 0;               // the bytes it takes; 0 when the bytes start none
  std::optional<SequenceKey> key;  // the key it names, if any
};

void Push(std::optional<KeyEvent> key, std::vector<KeyEvent>& keys) {
  if (key) keys.push_back(*key);
}

// The Linux console's function keys, "ESC [ [" and one letter.
std::optional<Sequence> ParseLinuxFunctionKey(std::string_view bytes, bool complete) {
  if (bytes.size() < 4) return complete ? std::optional(Sequence{3, {}}) : std::nullopt;
  uint8_t letter = static_cast<uint8_t>(bytes[3]);
  if (letter >= 0x40 && letter <= 0x7E) {
    return Sequence{4, LookUpLinuxFunctionKey(static_cast<char>(letter))};
  }
  return Sequence{3, {}};
}

// Parses the sequence at the start of bytes (Escape, then "[" or "O"): parameter bytes, then
// intermediate bytes, then the final byte. Nothing when more bytes may still finish it.
std::optional<Sequence> ParseSequence(std::string_view bytes, bool complete) {
  const char introducer = bytes[1];
  if (introducer == '[' && bytes.size() > 2 && bytes[2] == '[') {
    return ParseLinuxFunctionKey(bytes, complete);
  }
  size_t parametersEnd = 2;
  for (size_t i = 2; i < bytes.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    // rxvt ends its Shift forms with "$", which is otherwise an intermediate byte.
    if ((c >= 0x40 && c <= 0x7E) || (introducer == '[' && c == '$')) {
      std::optional<SequenceKey> key;
      if (parametersEnd == i) {
        key = LookUpSequence(introducer, bytes.substr(2, i - 2), static_cast<char>(c));
      }
      return Sequence{i + 1, key};
    }
    bool parameter = c >= 0x30 && c <= 0x3F && parametersEnd == i;
    bool intermediate = c >= 0x20 && c <= 0x2F;
    if (!parameter && !intermediate) {
      // A byte that no sequence holds: after the introducer alone there was no sequence
      // (Alt with "[" or "O"); after more, a broken one, which is dropped up to that byte.
      return Sequence{i == 2 ? 0 : i, {}};
    }
    if (parameter) parametersEnd = i + 1;
    if (i + 1 >= kLongestSequence) return Sequence{i + 1, {}};
  }
  if (!complete) return std::nullopt;
  // Cut short by the delay or the end of the input.
  return Sequence{bytes.size() == 2 ? 0 : bytes.size(), {}};
}

// Decodes the character key at the start of bytes, with Alt held when alt is set. Returns the
// bytes it took, or nothing when the rest of a UTF-8 character may still come.
std::optional<size_t> DecodeCharacter(std::string_view bytes, bool complete, bool alt, bool utf8,
                                      std::vector<KeyEvent>& keys) {
  const uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = 1;
  if (utf8 && lead >= 0x80) {
    Utf8Sequence sequence = DecodeUtf8(bytes);
    if (sequence.cut && !complete) return std::nullopt;
    length = std::max<size_t>(sequence.length, 1);
  }
  if (alt) {
    // Alt with a character beyond ASCII is no key of the keyboard; it goes whole.
    if (length == 1) Push(AltByteKey(lead), keys);
    return length;
  }
  if (length == 1) {
    keys.push_back(TerminalByteKey(lead));
    return 1;
  }
  keys.push_back(KeyEvent::Character(lead));
  for (size_t i = 1; i < length; ++i)
    keys.push_back(KeyEvent::Continuation(static_cast<uint8_t>(bytes[i])));
  return length;
}

// Decodes the key at the start of bytes, with Alt held when alt is set. Returns the bytes it
// took, or nothing when more bytes must come first (never when complete is set).
std::optional<size_t> DecodeKey(std::string_view bytes, bool complete, bool alt, bool utf8,
                                std::vector<KeyEvent>& keys) {
  if (static_cast<uint8_t>(bytes[0]) != kEscape) {
    return DecodeCharacter(bytes, complete, alt, utf8, keys);
  }
  if (bytes.size() == 1) {
    if (!complete) return std::nullopt;
    Push(alt ? AltByteKey(kEscape) : KeyEvent::Character(kEscape), keys);
    return 1;
  }
  if (bytes[1] == '[' || bytes[1] == 'O') {
    std::optional<Sequence> sequence = ParseSequence(bytes, complete);
    if (!sequence) return std::nullopt;
    if (sequence->length > 0) {
      if (sequence->key) Push(SequenceKeyEvent(*sequence->key, alt), keys);
      return sequence->length;
    }
  }
  if (alt) {
    // Escape twice: Alt with Escape, and what follows is a key of its own.
    Push(AltByteKey(kEscape), keys);
    return 1;
  }
  // Escape before a key is how terminals send Alt with that key.
  std::optional<size_t> rest = DecodeKey(bytes.substr(1), complete, true, utf8, keys);
  if (!rest) return std::nullopt;
  return 1 + *rest;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds elapsed,
                      std::vector<KeyEvent>& keys) {
  if (!pending_.empty()) {
    quiet_ += elapsed;
    // Nothing more came in time: what waited was all the terminal sent.
    if (quiet_ >= kEscapeDelay) Decode(true, keys);
  }
  if (!bytes.empty()) {
    pending_.append(bytes);
    quiet_ = std::chrono::milliseconds(0);
  }
  Decode(false, keys);
}

void KeyDecoder::Finish(std::vector<KeyEvent>& keys) {
  Decode(true, keys);
}

std::optional<std::chrono::milliseconds> KeyDecoder::Patience() const {
  if (pending_.empty()) return std::nullopt;
  return std::max(kEscapeDelay - quiet_, std::chrono::milliseconds(1));
}

void KeyDecoder::Decode(bool complete, std::vector<KeyEvent>& keys) {
  std::string_view bytes = pending_;
  size_t used = 0;
  while (used < bytes.size()) {
    std::optional<size_t> length = DecodeKey(bytes.substr(used), complete, false, utf8_, keys);
    if (!length) break;
    used += *length;
  }
  pending_.erase(0, used);
  if (pending_.empty()) quiet_ = std::chrono::milliseconds(0);
}

}  // namespace qx
