#include "qxfind/name_pattern.h"

#include <utf8proc.h>

#include <cstring>

namespace qx {
namespace {

// Composed and case folded. Full case folding makes "ß" and "ss" alike, as a person searching
// expects; the compatibility forms (NFKC) are left apart, since they would make "²" a "2" and a
// full-width "＊" a wildcard.
constexpr auto kFoldOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

unsigned char SmallAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// The length of the run of valid UTF-8 at the start of text.
size_t ValidPrefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t length =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (length <= 0) break;
    at += static_cast<size_t>(length);
  }
  return at;
}

// Appends a run of valid UTF-8, folded; codePoints is room for its code points.
void AppendFoldedRun(std::string& out, std::string_view run, std::vector<int32_t>& codePoints) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(run.data());
  const auto size = static_cast<utf8proc_ssize_t>(run.size());
  // Folding a character gives at most a few code points; the room grows until it holds them.
  if (codePoints.size() < run.size() + 4) codePoints.resize(run.size() + 4);
  utf8proc_ssize_t count;
  for (;;) {
    count = utf8proc_decompose(bytes, size, codePoints.data(),
                               static_cast<utf8proc_ssize_t>(codePoints.size()), kFoldOptions);
    if (count < 0 || static_cast<size_t>(count) <= codePoints.size()) break;
    codePoints.resize(static_cast<size_t>(count));
  }
  if (count < 0) {  // not reached for valid UTF-8; the bytes are then kept as they are
    out.append(run);
    return;
  }
  count = utf8proc_normalize_utf32(codePoints.data(), count, kFoldOptions);
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t length = utf8proc_encode_char(codePoints[static_cast<size_t>(i)], encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
  }
}

void AppendFoldedWith(std::string& out, std::string_view text, std::vector<int32_t>& codePoints) {
  while (!text.empty()) {
    size_t valid = ValidPrefix(text);
    if (valid > 0) {
      AppendFoldedRun(out, text.substr(0, valid), codePoints);
      text.remove_prefix(valid);
    } else {
      // A byte that starts no character: a lone lead byte stays followed by a byte that starts
      // one, so it stays a lone byte in the folded text as well.
      out += text[0];
      text.remove_prefix(1);
    }
  }
}

// The position of the character after the one at i.
size_t NextCharacter(std::string_view text, size_t i) {
  ++i;
  while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

// Matches a text against a folded wildcard, each byte of the text folded by fold as it is
// read. On a mismatch the last * takes one more character and the rest is tried again, which
// never needs more than one * remembered.
template <typename Fold>
bool WildcardMatches(std::string_view pattern, std::string_view text, Fold fold) {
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
    } else if (p < pattern.size() && static_cast<unsigned char>(pattern[p]) ==
                                         fold(static_cast<unsigned char>(text[t]))) {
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

// Whether the folded piece stands anywhere in an ASCII text, its capitals made small as it is
// read. Candidates are found by the piece's first byte, in either case.
bool AsciiContains(std::string_view text, std::string_view piece) {
  if (piece.empty()) return true;
  if (piece.size() > text.size()) return false;
  const unsigned char first = static_cast<unsigned char>(piece[0]);
  const bool letter = first >= 'a' && first <= 'z';
  const size_t last = text.size() - piece.size();
  for (size_t at = 0; at <= last; ++at) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte != first && !(letter && byte == first - 0x20)) continue;
    size_t i = 1;
    while (i < piece.size() && SmallAscii(static_cast<unsigned char>(text[at + i])) ==
                                   static_cast<unsigned char>(piece[i]))
      ++i;
    if (i == piece.size()) return true;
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
  std::vector<int32_t> codePoints;
  AppendFoldedWith(out, text, codePoints);
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: a name is mostly ASCII and seldom short.
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & 0x8080808080808080u) return false;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

NamePattern::NamePattern(std::string_view pattern) {
  AppendFoldedWith(folded_, pattern, codePoints_);
  // Folding makes no * or ? of any other character, so these are the ones the user typed.
  wildcard_ = folded_.find_first_of("*?") != std::string::npos;
  std::string_view folded = folded_;
  for (size_t at = 0; at < folded.size();) {
    size_t end = at;
    while (end < folded.size() && BelongsToClue(folded[end]))
      ++end;
    if (end - at > clue_.size()) clue_.assign(folded.substr(at, end - at));
    at = end + 1;
  }
  clueFromOther_ = clue_.find_first_of(kFoldedFromOtherCharacters) != std::string::npos;
}

bool NamePattern::Matches(std::string_view text) const {
  if (IsAscii(text)) {
    if (wildcard_) return WildcardMatches(folded_, text, SmallAscii);
    return AsciiContains(text, folded_);
  }
  foldedText_.clear();
  AppendFoldedWith(foldedText_, text, codePoints_);
  if (wildcard_)
    return WildcardMatches(folded_, foldedText_, [](unsigned char byte) { return byte; });
  return foldedText_.find(folded_) != std::string::npos;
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
