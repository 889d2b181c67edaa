#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qx {

namespace {

// A count argument is a 16-bit integer of the program, so no count can ask for more bytes
// than a string holds; a larger one is as much out of range as a negative one.
void CheckCount(int n, const CallSite& site) {
  if (n < 0 || n > kMaxTextLength) RaiseFailure(kIllegalFunctionCall, site);
}

// Eight blanks, as one word.
constexpr uint64_t kEightBlanks = 0x2020202020202020u;

// The eight bytes at p as one word, in the order of memory.
uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many blanks s starts with. Centred lines start with dozens, so they are passed over
// eight at a time; the generic search of the library tests a byte at a time through a call.
size_t LeadingBlanks(std::string_view s) {
  size_t at = 0;
  while (at + 8 <= s.size() && LoadWord(s.data() + at) == kEightBlanks)
    at += 8;
  while (at < s.size() && s[at] == ' ')
    ++at;
  return at;
}

}  // namespace

Text Concatenate(std::string_view a, std::string_view b, const CallSite& site) {
  if (a.size() + b.size() > static_cast<size_t>(kMaxTextLength)) {
    RaiseFailure(kIllegalFunctionCall, site);
  }
  Text joined;
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b);
  return joined;
}

Text LeftPart(std::string_view s, int n, const CallSite& site) {
  if (n < 0) RaiseFailure(kIllegalFunctionCall, site);
  return Text(s.substr(0, static_cast<size_t>(n)));
}

Text MiddlePart(std::string_view s, int k, int n, const CallSite& site) {
  if (k < 1 || n < 0) RaiseFailure(kIllegalFunctionCall, site);
  if (static_cast<size_t>(k) > s.size()) return Text();
  return Text(s.substr(static_cast<size_t>(k) - 1, static_cast<size_t>(n)));
}

int Find(std::string_view s, std::string_view p) {
  if (s.empty()) return 0;
  size_t at = s.find(p);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text Blanks(int n, const CallSite& site) {
  CheckCount(n, site);
  return Text(static_cast<size_t>(n), ' ');
}

Text RepeatCharacter(int n, int code, const CallSite& site) {
  CheckCount(n, site);
  return Text(static_cast<size_t>(n), static_cast<char>(code & 0xFF));
}

char UpperAscii(char c) {
  // Only the ASCII letters change; bytes above 127 are left alone whatever the locale.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

Text UpperCase(std::string_view s) {
  Text upper(s);
  for (char& c : upper)
    c = UpperAscii(c);
  return upper;
}

Text RemoveLeadingBlanks(std::string_view s) {
  return Text(SkipLeadingBlanks(s));
}

Text RemoveTrailingBlanks(std::string_view s) {
  return Text(SkipTrailingBlanks(s));
}

std::string_view SkipLeadingBlanks(std::string_view s) {
  return s.substr(LeadingBlanks(s));
}

std::string_view SkipTrailingBlanks(std::string_view s) {
  // The blanks are counted back eight at a time: a path part padded to its column has dozens.
  size_t end = s.size();
  while (end >= 8 && LoadWord(s.data() + end - 8) == kEightBlanks)
    end -= 8;
  while (end > 0 && s[end - 1] == ' ')
    --end;
  return s.substr(0, end);
}

bool IsAllBlanks(std::string_view s) {
  return LeadingBlanks(s) == s.size();
}

std::string_view PartAt(std::string_view s, size_t at, size_t n) {
  return at >= s.size() ? std::string_view() : s.substr(at, n);
}

Text CharacterOf(int code, const CallSite& site) {
  if (code < 0 || code > 255) RaiseFailure(kIllegalFunctionCall, site);
  return Text(1, static_cast<char>(code));
}

int CodeOfFirst(std::string_view s, const CallSite& site) {
  if (s.empty()) RaiseFailure(kIllegalFunctionCall, site);
  return static_cast<unsigned char>(s.front());
}

Text NumberString(int16_t number) {
  // Widened first, so that -32768 has an absolute value.
  int value = number;
  Text digits = std::to_string(value < 0 ? -value : value);
  return (value < 0 ? "-" : " ") + digits;
}

Text NumberItemText(int16_t number) {
  return NumberString(number) + " ";
}

int16_t CentringColumn(int length) {
  // d / 2 for an even d; for an odd d the two neighbours of d / 2 are floor(d / 2) and one
  // more, and the even one of them is taken. The shift floors negative values as well.
  int d = static_cast<int16_t>(79 - length);
  int lower = d >> 1;
  if (d % 2 == 0 || lower % 2 == 0) return static_cast<int16_t>(lower);
  return static_cast<int16_t>(lower + 1);
}

}  // namespace qx
