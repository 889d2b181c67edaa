// What a terminal shows for the screen model's bytes: plain functions that know no terminal
// library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A well-formed UTF-8 sequence at the start of some bytes: no overlong forms, no surrogates,
// nothing above U+10FFFF.
struct Utf8Sequence {
  char32_t character = 0;  // the character it encodes
  size_t length = 0;       // how many bytes it takes; 0 when the bytes start no sequence
  bool cut = false;        // set when the bytes end inside what is so far a sequence
};

// Decodes the sequence at the start of bytes, if they start one.
Utf8Sequence DecodeUtf8(std::string_view bytes);

// Whether the current character type locale encodes text as UTF-8.
bool LocaleIsUtf8();

}  // namespace qx
