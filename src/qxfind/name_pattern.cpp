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

// The lead bytes of the two-byte characters that folding may change.
bool IsTwoByteLead(unsigned char byte) {
  return byte >= 0xC2 && byte <= 0xDF;
}

// The small letter of the two-byte character whose bytes are lead and next.
unsigned SmallPair(unsigned char lead, unsigned char next) {
  return SmallLetter(((lead & 0x1Fu) << 6) | (next & 0x3Fu));
}

// The byte at i of the folded text, read off the text itself. Folding keeps every length, and a
// byte's folded value depends only on the bytes beside it: a lead byte followed by a
// continuation byte always starts a two-byte character, whatever comes before.
unsigned char FoldedAt(std::string_view text, size_t i) {
  unsigned char byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80)
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
  if (IsTwoByteLead(byte) && i + 1 < text.size()) {
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (IsContinuation(next))
      return static_cast<unsigned char>(0xC0 | (SmallPair(byte, next) >> 6));
  }
  if (IsContinuation(byte) && i > 0) {
    unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    if (IsTwoByteLead(lead))
      return static_cast<unsigned char>(0x80 | (SmallPair(lead, byte) & 0x3F));
  }
  return byte;
}

// The position of the character after the one at i. Folding keeps which bytes are
// continuation bytes, so the text need not be folded for this.
size_t NextCharacter(std::string_view text, size_t i) {
  ++i;
  while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

// Matches a text, folded as it is read, against a folded wildcard. On a mismatch the last *
// takes one more character and the rest is tried again, which never needs more than one *
// remembered.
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
    } else if (p < pattern.size() && static_cast<unsigned char>(pattern[p]) == FoldedAt(text, t)) {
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

// Whether the folded piece stands in the text, folded as it is read, from position at.
bool FoldedAtEquals(std::string_view text, size_t at, std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    if (FoldedAt(text, at + i) != static_cast<unsigned char>(piece[i])) return false;
  }
  return true;
}

// Whether the folded piece stands anywhere in the text. Candidates are found by the piece's
// first byte: a byte folds to an ASCII byte only from itself or its capital, and a byte of
// 0x80 or above only from a byte of 0x80 or above.
bool FoldedContains(std::string_view text, std::string_view piece) {
  if (piece.empty()) return true;
  if (piece.size() > text.size()) return false;
  const unsigned char first = static_cast<unsigned char>(piece[0]);
  const bool letter = first >= 'a' && first <= 'z';
  const size_t last = text.size() - piece.size();
  for (size_t at = 0; at <= last; ++at) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    if (first < 0x80 ? byte != first && !(letter && byte == first - 0x20) : byte < 0x80) continue;
    if (FoldedAtEquals(text, at, piece)) return true;
  }
  return false;
}

std::string_view AfterLast(std::string_view text, char separator) {
  size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

// Whether a byte of the folded pattern may be part of the clue.
bool BelongsToClue(char byte) {
  return static_cast<unsigned char>(byte) < 0x80 && byte != '*' && byte != '?' && byte != '\\' &&
         byte != '.' && byte != '\n';
}

}  // namespace

void AppendFolded(std::string& out, std::string_view text) {
  size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte >= 'A' && byte <= 'Z') {
      out[i] = static_cast<char>(byte + ('a' - 'A'));
    } else if (IsTwoByteLead(byte) && i + 1 < out.size() &&
               IsContinuation(static_cast<unsigned char>(out[i + 1]))) {
      // Every capital handled keeps a two-byte small letter, so the text keeps its length.
      unsigned small = SmallPair(byte, static_cast<unsigned char>(out[i + 1]));
      out[i] = static_cast<char>(0xC0 | (small >> 6));
      out[i + 1] = static_cast<char>(0x80 | (small & 0x3F));
      ++i;
    }
  }
}

NamePattern::NamePattern(std::string_view pattern) {
  AppendFolded(folded_, pattern);
  wildcard_ = folded_.find_first_of("*?") != std::string::npos;
  std::string_view folded = folded_;
  for (size_t at = 0; at < folded.size();) {
    size_t end = at;
    while (end < folded.size() && BelongsToClue(folded[end]))
      ++end;
    if (end - at > clue_.size()) clue_.assign(folded.substr(at, end - at));
    at = end + 1;
  }
}

bool NamePattern::Matches(std::string_view text) const {
  if (wildcard_) return WildcardMatches(folded_, text);
  return FoldedContains(text, folded_);
}

bool PatternFindsEntry(const NamePattern& pattern, const CatalogEntry& entry,
                       std::string& shortPath) {
  std::string_view realPath = entry.listing.realPath;
  if (!realPath.empty() && pattern.Matches(realPath)) return true;
  if (!realPath.empty() && pattern.IsWildcard() && pattern.Matches(AfterLast(realPath, '/')))
    return true;
  shortPath.clear();
  AppendShortPath(shortPath, entry);
  if (pattern.Matches(shortPath)) return true;
  if (pattern.IsWildcard() && pattern.Matches(AfterLast(shortPath, '\\'))) return true;
  return !entry.comment.empty() && pattern.Matches(entry.comment);
}

}  // namespace qx
