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

// The sequences a terminal puts around the text of a paste while bracketed paste is on.
constexpr std::string_view kPasteStart = "\033[200~";
constexpr std::string_view kPasteEnd = "\033[201~";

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

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, std::chrono::milliseconds escapeDelay)
    : utf8_(utf8),
      escapeDelay_(std::max(escapeDelay, std::chrono::milliseconds(0))),
      sequenceDelay_(std::max(escapeDelay_, kSequenceDelay)) {}

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds elapsed,
                      std::vector<KeyEvent>& keys) {
  if (!pending_.empty()) {
    quiet_ += elapsed;
    // Nothing more came in time: what waited was all the terminal sent.
    if (quiet_ >= Limit()) Decode(true, keys);
  }
  if (!bytes.empty()) {
    Append(bytes, pending_.empty() ? Gap(0) : quiet_, Gap(0));
    quiet_ = std::chrono::milliseconds(0);
  }
  Decode(false, keys);
  // With no delay at all (ESCDELAY=0) a lone Escape is one at once.
  if (!pending_.empty() && quiet_ >= Limit()) Decode(true, keys);
}

void KeyDecoder::FeedTypedAhead(std::string_view bytes, std::vector<KeyEvent>& keys) {
  Append(bytes, kUnknownGap, kUnknownGap);
  quiet_ = std::chrono::milliseconds(0);
  Decode(false, keys);
}

void KeyDecoder::Finish(std::vector<KeyEvent>& keys) {
  Decode(true, keys);
}

std::optional<std::chrono::milliseconds> KeyDecoder::Patience() const {
  if (pending_.empty()) return std::nullopt;
  return std::max(Limit() - quiet_, std::chrono::milliseconds(1));
}

void KeyDecoder::Append(std::string_view bytes, Gap firstGap, Gap laterGaps) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  gaps_.push_back(firstGap);
  gaps_.insert(gaps_.end(), bytes.size() - 1, laterGaps);
}

std::chrono::milliseconds KeyDecoder::Limit() const {
  // Only Escape alone (or twice, Alt with Escape) may still be a key by itself; every other
  // unfinished key has begun a sequence, a character or a paste's end, which takes longer.
  const bool escapes =
      !pasting_ && pending_[0] == static_cast<char>(kEscape) &&
      (pending_.size() == 1 || (pending_.size() == 2 && pending_[1] == static_cast<char>(kEscape)));
  return escapes ? escapeDelay_ : sequenceDelay_;
}

bool KeyDecoder::ComesAtOnce(size_t at) const {
  return gaps_[at] != kUnknownGap && gaps_[at] <= kAltWindow;
}

void KeyDecoder::Decode(bool complete, std::vector<KeyEvent>& keys) {
  size_t used = 0;
  while (used < pending_.size()) {
    std::optional<size_t> length =
        pasting_ ? DecodePasted(used, complete, keys) : DecodeKey(used, complete, false, keys);
    if (!length) break;
    used += *length;
  }
  pending_.erase(0, used);
  gaps_.erase(gaps_.begin(), gaps_.begin() + static_cast<std::ptrdiff_t>(used));
  if (pending_.empty()) quiet_ = std::chrono::milliseconds(0);
}

std::optional<size_t> KeyDecoder::DecodeKey(size_t at, bool complete, bool alt,
                                            std::vector<KeyEvent>& keys) {
  std::string_view bytes = std::string_view(pending_).substr(at);
  if (static_cast<uint8_t>(bytes[0]) != kEscape) {
    return DecodeCharacter(bytes, complete, alt, utf8_, keys);
  }
  return DecodeEscape(at, complete, alt, keys);
}

std::optional<size_t> KeyDecoder::DecodeEscape(size_t at, bool complete, bool alt,
                                               std::vector<KeyEvent>& keys) {
  std::string_view bytes = std::string_view(pending_).substr(at);
  if (bytes.size() == 1) {
    if (!complete) return std::nullopt;
    Push(alt ? AltByteKey(kEscape) : KeyEvent::Character(kEscape), keys);
    return 1;
  }
  if (bytes[1] == '[' || bytes[1] == 'O') {
    std::optional<Sequence> sequence = ParseSequence(bytes, complete);
    if (!sequence) return std::nullopt;
    if (sequence->length > 0) {
      if (!alt && bytes.substr(0, sequence->length) == kPasteStart) {
        pasting_ = true;
      } else if (sequence->key) {
        Push(SequenceKeyEvent(*sequence->key, alt), keys);
      }
      return sequence->length;
    }
  }
  if (alt) {
    // Escape twice: Alt with Escape, and what follows is a key of its own.
    Push(AltByteKey(kEscape), keys);
    return 1;
  }
  if (!ComesAtOnce(at + 1)) {
    // The key after it was typed apart, later or before the terminal was read: Escape is a
    // key of its own, however long the two waited to be read.
    keys.push_back(KeyEvent::Character(kEscape));
    return 1;
  }
  // Escape at once before a key is how terminals send Alt with that key.
  std::optional<size_t> rest = DecodeKey(at + 1, complete, true, keys);
  if (!rest) return std::nullopt;
  return 1 + *rest;
}

std::optional<size_t> KeyDecoder::DecodePasted(size_t at, bool complete,
                                               std::vector<KeyEvent>& keys) {
  std::string_view bytes = std::string_view(pending_).substr(at);
  const size_t compared = std::min(bytes.size(), kPasteEnd.size());
  if (bytes.substr(0, compared) == kPasteEnd.substr(0, compared)) {
    if (compared == kPasteEnd.size()) {
      pasting_ = false;
      return compared;
    }
    if (!complete) return std::nullopt;  // the rest of the end may still come
  }
  // Everything else in a paste is text, Escape and the other control bytes included; the
  // line input decides what of it to type.
  const uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = 1;
  if (utf8_ && lead >= 0x80) {
    Utf8Sequence sequence = DecodeUtf8(bytes);
    if (sequence.cut && !complete) return std::nullopt;
    length = std::max<size_t>(sequence.length, 1);
  }
  if (lead == 0) return 1;  // byte 0 is no character
  keys.push_back(KeyEvent::Character(lead).AsPasted());
  for (size_t i = 1; i < length; ++i)
    keys.push_back(KeyEvent::Continuation(static_cast<uint8_t>(bytes[i])).AsPasted());
  return length;
}

}  // namespace qx
