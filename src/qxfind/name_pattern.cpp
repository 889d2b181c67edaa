#include "qxfind/name_pattern.h"

namespace qx {
namespace {

// The small letter of a code point from U+0080 to U+07FF, or the code point itself.
unsigned SmallLetter(unsigned c) {
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x178) return 0xFF;
  // Latin Extended-A pairs each capital with the small letter after it; the pairs start on
  // an even code point except in the two runs that start on an odd one.
  bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  bool evenRun = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
  if ((oddRun && c % 2 == 1) || (evenRun && c % 2 == 0)) return c + 1;
  return c;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The position of the character after the one at i.
size_t NextCharacter(std::string_view text, size_t i) {
  ++i;
  while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

// Matches a folded text against a folded wildcard. On a mismatch the last * takes one more
// character and the rest is tried again, which never needs more than one * remembered.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t starPattern = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t = NextCharacter(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      starText = NextCharacter(text, starText);
      t = starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace

void AppendFolded(std::string& out, std::string_view text) {
  size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte >= 'A' && byte <= 'Z') {
      out[i] = static_cast<char>(byte + ('a' - 'A'));
    } else if (byte >= 0xC2 && byte <= 0xDF && i + 1 < out.size() &&
               IsContinuation(static_cast<unsigned char>(out[i + 1]))) {
      // Every capital handled keeps a two-byte small letter, so the text keeps its length.
      unsigned code = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu);
      unsigned small = SmallLetter(code);
      out[i] = static_cast<char>(0xC0 | (small >> 6));
      out[i + 1] = static_cast<char>(0x80 | (small & 0x3F));
      ++i;
    }
  }
}

NamePattern::NamePattern(std::string_view pattern) {
  AppendFolded(folded_, pattern);
  wildcard_ = folded_.find_first_of("*?") != std::string::npos;
}

bool NamePattern::Matches(std::string_view text) const {
  scratch_.clear();
  AppendFolded(scratch_, text);
  if (wildcard_) return WildcardMatches(folded_, scratch_);
  return scratch_.find(folded_) != std::string::npos;
}

}  // namespace qx
