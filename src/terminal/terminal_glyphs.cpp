#include "terminal/terminal_glyphs.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>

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

// A UTF-8 sequence found in the cells: its character and how many bytes it takes.
struct Sequence {
  char32_t character = 0;
  size_t length = 0;  // 0 when the bytes hold no valid sequence
};

// Decodes one well-formed sequence at the start of bytes: no overlong forms, no surrogates,
// nothing above U+10FFFF. A sequence cut off by the end of the row is not one.
Sequence DecodeUtf8(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  uint8_t lead = byte(0);
  size_t length = 0;
  char32_t character = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = byte(i);
    uint8_t lowest = i == 1 ? low : 0x80, highest = i == 1 ? high : 0xBF;
    if (next < lowest || next > highest) return {};
    character = (character << 6) | (next & 0x3F);
  }
  return {character, length};
}

}  // namespace

char32_t Cp437Glyph(uint8_t code) {
  return kCp437[code];
}

std::u32string RowGlyphs(std::string_view bytes, bool utf8) {
  std::u32string glyphs;
  glyphs.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t code = static_cast<uint8_t>(bytes[i]);
    if (code >= 32 && code <= 126) {
      glyphs.push_back(code);
      ++i;
      continue;
    }
    if (!utf8) {
      glyphs.push_back(code == 0 ? U' ' : U'?');
      ++i;
      continue;
    }
    Sequence sequence = DecodeUtf8(bytes.substr(i));
    // Characters the terminal cannot show on their own (C1 controls, combining marks,
    // unassigned code points) are not drawn as text: their bytes show as glyphs instead.
    int width = sequence.length ? wcwidth(static_cast<wchar_t>(sequence.character)) : -1;
    if (width == 1 || width == 2) {
      if (width == 2 && sequence.length < 2) {
        glyphs.push_back(U' ');
      } else {
        glyphs.push_back(sequence.character);
        if (width == 2) glyphs.push_back(kCoveredColumn);
        glyphs.append(sequence.length - static_cast<size_t>(width), U' ');
      }
      i += sequence.length;
      continue;
    }
    glyphs.push_back(kCp437[code]);
    ++i;
  }
  return glyphs;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

KeyEvent NamedKeyEvent(NamedKey key, unsigned modifiers) {
  int index = static_cast<int>(key);
  if (key >= NamedKey::kF1) {
    // Function keys 1 to 10 and 11, 12 lie in separate blocks of scan codes, each block
    // with the plain, Shift, Ctrl and Alt forms in turn.
    int n = index - static_cast<int>(NamedKey::kF1) + 1;
    int form = (modifiers & kModAlt) ? 3 : (modifiers & kModCtrl) ? 2 : (modifiers & kModShift);
    int scan = n <= 10 ? (form == 0 ? 59 : 74 + form * 10) + (n - 1) : 133 + form * 2 + (n - 11);
    return KeyEvent::Extended(static_cast<uint8_t>(scan));
  }
  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del in their plain (and Shift),
  // Ctrl and Alt forms. Ctrl and Alt forms without a key of their own here (Ctrl-PgUp,
  // Ctrl-Up, Alt-Left ...) keep the enhanced keyboard's codes, which reading discards.
  static constexpr uint8_t kPlain[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  static constexpr uint8_t kCtrl[] = {119, 141, 132, 115, 116, 117, 145, 118, 146, 147};
  static constexpr uint8_t kAlt[] = {151, 152, 153, 155, 157, 159, 160, 161, 162, 163};
  if (modifiers & kModAlt) return KeyEvent::Extended(kAlt[index]);
  if (modifiers & kModCtrl) return KeyEvent::Extended(kCtrl[index]);
  return KeyEvent::Extended(kPlain[index]);
}

KeyEvent TerminalByteKey(uint8_t byte) {
  if (byte == 127) return KeyEvent::Character(8);
  if (byte == 0) return KeyEvent::Extended(3);
  return KeyEvent::Character(byte);
}

}  // namespace qx
