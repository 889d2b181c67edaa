// What a terminal shows for the screen model's bytes: plain functions that know no terminal
// library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/display_width.h"

namespace qx {

// One character as the terminal shows it, with the zero-width characters drawn in its cell.
struct ShownGlyph {
  // The zero-width characters one cell holds besides its character; more are not drawn.
  static constexpr size_t kMostMarks = 4;

  char32_t character = U' ';  // never a control character
  // The combining marks and variation selectors drawn in its cell; 0 after the last.
  std::array<char32_t, kMostMarks> marks{};
  int column = 0;  // the terminal column it starts on, from 0
  int width = 1;   // the columns it takes: 1, or 2 for a wide character
};

// A row of cells as the terminal shows it: the cells stay one byte each, the terminal shows
// the characters that the bytes make.
struct ShownRow {
  std::vector<ShownGlyph> glyphs;  // left to right, each starting where the one before ends
  std::vector<int> cellColumns;    // per cell, the terminal column (from 0) of its glyph
  int width = 0;                   // the columns that all the glyphs take
};

// Lays out a row of cell bytes. With utf8, the cells that together hold one valid,
// printable UTF-8 sequence show its one character, one or two columns wide (measured with
// the current locale); a character of no width (a combining mark, a variation selector) is
// drawn in the cell of the character before it, or on a blank at the row's start, and a
// zero-width joiner takes its cells without being drawn; every other byte outside 32 to 126
// (a lone or cut sequence, a control, a direction control) shows its code page 437 glyph.
// Without utf8 those bytes show as "?" and byte 0 as a blank. So the row is never wider than
// its cells.
ShownRow LayOutRow(std::string_view bytes, bool utf8);

// Whether the current character type locale encodes text as UTF-8.
bool LocaleIsUtf8();

}  // namespace qx
