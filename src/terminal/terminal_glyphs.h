// What a terminal shows for the screen model's bytes, and the key codes its input gives:
// plain functions that know no terminal library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace qx {

// Marks a column covered by the wide character drawn in the column before it.
inline constexpr char32_t kCoveredColumn = 0;

// The Unicode character that shows a byte of code page 437 (code 0 and 255 as blanks).
char32_t Cp437Glyph(uint8_t code);

// What to draw for a row of cell bytes, one character per column. With utf8, cells that
// together hold one valid, printable UTF-8 sequence show its character followed by blanks
// (a wide character also covers the next column), and every other byte outside 32 to 126
// shows its code page 437 glyph; without utf8 those bytes show as "?". The result never
// holds a control character. Wide characters are measured with the current locale.
std::u32string RowGlyphs(std::string_view bytes, bool utf8);

// Whether the current character type locale encodes text as UTF-8.
bool LocaleIsUtf8();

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

}  // namespace qx
