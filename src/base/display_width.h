// UTF-8 text as a terminal shows it: its characters, the columns each takes, and where a
// column falls in the bytes. The same everywhere, whatever the locale, so that a catalog is
// laid out alike on every machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// A well-formed UTF-8 sequence at the start of some bytes: no overlong forms, no surrogates,
// nothing above U+10FFFF.
struct Utf8Sequence {
  char32_t character = 0;  // the character it encodes
  size_t length = 0;       // how many bytes it takes; 0 when the bytes start no sequence
  bool cut = false;        // set when the bytes end inside what is so far a sequence
};

// Decodes the sequence at the start of bytes, if they start one.
Utf8Sequence DecodeUtf8(std::string_view bytes);

// Appends the UTF-8 bytes of the character `c` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t c);

// Whether all of `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The columns a character takes: 0 for a combining mark or a format character, 2 for a wide
// (East Asian wide or full-width) one, 1 for any other.
int CharacterWidth(char32_t c);

// Whether c is one of the invisible controls of the writing direction (the Arabic letter
// mark, the left-to-right and right-to-left marks, embeddings, overrides and isolates), which
// change how a terminal that lays out text in both directions shows what follows them.
bool IsDirectionControl(char32_t c);

// The columns `text` takes: each character as CharacterWidth counts it, and each byte that
// is no part of a well-formed sequence one column, as a terminal shows such a byte.
size_t DisplayWidth(std::string_view text);

// The byte offset in `text` where display column `column` (from 0) starts: after the
// characters that together take `column` columns; text.size() when the text is narrower. A
// wide character that would straddle the column ends before it.
size_t ColumnOffset(std::string_view text, size_t column);

// Whether text holds at least count bytes and the first count of them are ASCII: there each
// column is one byte, and ColumnOffset of any column below count is that column.
inline bool StartsWithAscii(std::string_view text, size_t count) {
  if (text.size() < count) return false;
  unsigned char bits = 0;
  for (size_t at = 0; at < count; ++at)
    bits |= static_cast<unsigned char>(text[at]);
  return bits < 0x80;
}

// The upper-case form of a character by the simple case mapping of Unicode; the character
// itself when it has none.
char32_t UpperCharacter(char32_t c);

}  // namespace qx
