#include "terminal/terminal_glyphs.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>
#include <utility>

namespace qx {

namespace {

// Code page 437 in Unicode. Code 0 and 255 (a no-break space) are drawn as blanks; the
// control codes 1 to 31 and 127 have the set's symbols, so none reaches a terminal as control.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t kZeroWidthJoiner = 0x200D;

// The glyph that shows the cells at the start of bytes, and how many cells it takes.
std::pair<ShownGlyph, size_t> GlyphAt(std::string_view bytes, bool utf8) {
  const uint8_t code = static_cast<uint8_t>(bytes[0]);
  if (code >= 32 && code <= 126) return {{code, {}, 0, 1}, 1};
  if (!utf8) return {{code == 0 ? U' ' : U'?', {}, 0, 1}, 1};
  Utf8Sequence sequence = DecodeUtf8(bytes);
  // Characters the terminal cannot show (C1 controls, unassigned code points) are not drawn
  // as text: their bytes show as glyphs instead. A sequence is at least two bytes, so even a
  // wide character never makes the row wider.
  int width = sequence.length ? wcwidth(static_cast<wchar_t>(sequence.character)) : -1;
  if (width == 1 || width == 2) return {{sequence.character, {}, 0, width}, sequence.length};
  return {{kCp437[code], {}, 0, 1}, 1};
}

// The bytes of the zero-width character at the start of bytes, which goes into mark; 0 when
// they start none.
size_t ZeroWidthAt(std::string_view bytes, char32_t& mark) {
  if (static_cast<uint8_t>(bytes[0]) < 0x80) return 0;
  Utf8Sequence sequence = DecodeUtf8(bytes);
  // A direction control in a name could make the rest of the row read otherwise on a
  // terminal that lays out text in both directions: it keeps showing as its bytes' glyphs.
  if (sequence.length == 0 || IsDirectionControl(sequence.character)) return 0;
  if (wcwidth(static_cast<wchar_t>(sequence.character)) != 0) return 0;
  // A joiner takes its cells but is not drawn: a terminal that joins the characters around it
  // into one glyph would show it narrower than counted, and shift the rest of the row.
  mark = sequence.character == kZeroWidthJoiner ? 0 : sequence.character;
  return sequence.length;
}

// Draws a zero-width character in the cell of a glyph, as far as the cell holds them.
void JoinMark(ShownGlyph& glyph, char32_t mark) {
  if (mark == 0) return;
  for (char32_t& slot : glyph.marks) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

}  // namespace

ShownRow LayOutRow(std::string_view bytes, bool utf8) {
  ShownRow row;
  row.glyphs.reserve(bytes.size());
  row.cellColumns.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t mark = 0;
    if (size_t cells = utf8 ? ZeroWidthAt(bytes.substr(i), mark) : 0) {
      // At the row's start there is no character to join: the mark gets a blank of its own.
      if (row.glyphs.empty()) {
        row.glyphs.emplace_back();
        row.width = 1;
      }
      JoinMark(row.glyphs.back(), mark);
      row.cellColumns.insert(row.cellColumns.end(), cells, row.glyphs.back().column);
      i += cells;
      continue;
    }
    auto [glyph, cells] = GlyphAt(bytes.substr(i), utf8);
    glyph.column = row.width;
    row.glyphs.push_back(glyph);
    row.cellColumns.insert(row.cellColumns.end(), cells, row.width);
    row.width += glyph.width;
    i += cells;
  }
  return row;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace qx
