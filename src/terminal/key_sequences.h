// Which key a terminal means by what it sends: the cursor, editing and function keys by name
// with the modifiers held, the control sequences of xterm, tmux, screen, the Linux console and
// rxvt that name them, single bytes, and Alt with a key (sent as Escape and the key).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/keyboard.h"

namespace qx {

// The cursor and editing keys and the function keys that terminals report by name.
enum class NamedKey : uint8_t {
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kF1,  // kF1 + n - 1 is function key n, up to 12
  kF12 = kF1 + 11,
};

// Modifier bits of a key press, as terminals report them (their parameter minus one).
enum KeyModifier : unsigned { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// The extended key a named key gives with the modifiers held; combinations the keyboard
// has no key for give a scan code that reading discards.
KeyEvent NamedKeyEvent(NamedKey key, unsigned modifiers = 0);

// The key a single byte from a terminal gives: 127 is the Backspace key (8), 0 is Ctrl-2,
// every other byte the character key of that code.
KeyEvent TerminalByteKey(uint8_t byte);

// The key Alt gives together with the key that sends byte: Alt with a letter or a digit and
// the other keys of the main block by their scan codes (only Alt with a letter and Alt-1 to
// Alt-8 are keys that reading keeps); nothing for a byte that no Alt key sends.
std::optional<KeyEvent> AltByteKey(uint8_t byte);

// What a control sequence stands for: a named key with the modifiers it carries, or one key.
struct SequenceKey {
  std::optional<NamedKey> named;  // a cursor, editing or function key
  unsigned modifiers = 0;         // the KeyModifier bits held with the named key
  KeyEvent key{};                 // the key itself, when it has no name
};

// The key of a complete control sequence: introducer '[' (CSI) or 'O' (SS3), the parameter
// bytes after it and the final byte; nothing for a sequence that no key sends.
std::optional<SequenceKey> LookUpSequence(char introducer, std::string_view parameters, char final);

// The key of the Linux console's "ESC [ [" and a letter: F1 to F5.
std::optional<SequenceKey> LookUpLinuxFunctionKey(char letter);

// The key event of a sequence's key with Alt held as well or not; nothing when the keyboard
// has no such key.
std::optional<KeyEvent> SequenceKeyEvent(const SequenceKey& key, bool alt);

}  // namespace qx
