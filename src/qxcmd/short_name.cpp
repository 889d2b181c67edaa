#include "qxcmd/short_name.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/display_width.h"
#include "qxcmd/code_page.h"
#include "qxcmd/short_name_parts.h"

namespace qx {
namespace short_name_parts {
namespace {

// The short-name byte of the character at the start of `text`, how many bytes of the text
// it takes, and whether the code page holds it as it is.
struct NameCharacter {
  char byte;
  size_t length;
  bool kept;
};

// True for the ASCII characters a short name may hold besides ".".
constexpr bool IsShortNameAscii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

// Each ASCII character upper-cased when a short name may hold it, else '\0'.
constexpr std::array<char, 128> kShortAscii = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 128; ++c) {
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    table[static_cast<size_t>(c)] = IsShortNameAscii(upper) ? upper : '\0';
  }
  return table;
}();

// Each ASCII character as it goes into a generated part: its short-name byte, "_" for one a
// short name may not hold, and '\0' for the blanks and dots that are dropped.
constexpr std::array<char, 128> kGeneratedAscii = [] {
  std::array<char, 128> table{};
  for (size_t c = 0; c < 128; ++c)
    table[c] = c == ' ' || c == '.' ? '\0' : kShortAscii[c] != '\0' ? kShortAscii[c] : '_';
  return table;
}();

// The character at the start of `text`, which is no ASCII. Every character of every name is
// looked at, several times for a name that is not its own short name: the ASCII ones are taken
// from the tables where they are met, and only the others come here to be decoded.
[[gnu::noinline]] NameCharacter WideShortNameCharacterAt(std::string_view text) {
  Utf8Sequence sequence = DecodeUtf8(text);
  if (sequence.length == 0) return {'_', 1, false};
  const CodePage& page = ShortNameCodePage();
  // A letter whose capital the code page lacks stays as it is, as on the disks themselves.
  std::optional<uint8_t> byte = page.Encode(UpperCharacter(sequence.character));
  if (!byte) byte = page.Encode(sequence.character);
  if (!byte || !IsShortNameCharacter(*byte)) return {'_', sequence.length, false};
  return {static_cast<char>(*byte), sequence.length, true};
}

// OwnShortName for a name that holds a character past ASCII, each decoded as it is met.
std::optional<ShortName> WideOwnShortName(std::string_view name) {
  ShortName result;
  size_t baseLength = 0;
  size_t extensionLength = 0;
  bool dotSeen = false;
  for (size_t i = 0; i < name.size();) {
    if (name[i] == '.') {
      if (dotSeen || baseLength == 0) return std::nullopt;
      dotSeen = true;
      result.text[result.length++] = '.';
      ++i;
      continue;
    }
    const auto lead = static_cast<unsigned char>(name[i]);
    char byte = lead < 0x80 ? kShortAscii[lead] : '\0';
    size_t length = 1;
    if (lead >= 0x80) {
      const NameCharacter character = WideShortNameCharacterAt(name.substr(i));
      byte = character.kept ? character.byte : '\0';
      length = character.length;
    }
    size_t& partLength = dotSeen ? extensionLength : baseLength;
    if (byte == '\0' || ++partLength > (dotSeen ? 3 : 8)) return std::nullopt;
    result.text[result.length++] = byte;
    i += length;
  }
  if (baseLength == 0) return std::nullopt;
  return result;
}

// For each length of a short name, blanks in the bytes past it and zeros in the others.
constexpr std::array<std::array<char, sizeof ShortName::text>, sizeof ShortName::text + 1>
    kBlanksPast = [] {
      std::array<std::array<char, sizeof ShortName::text>, sizeof ShortName::text + 1> table{};
      for (size_t length = 0; length < table.size(); ++length) {
        for (size_t at = length; at < sizeof ShortName::text; ++at)
          table[length][at] = ' ';
      }
      return table;
    }();

// True when every character of `name` is printable ASCII, told sixteen bytes at once.
bool IsPrintableAscii(const ShortName& name) {
  uint64_t words[2];
  uint64_t blanks[2];
  std::memcpy(words, name.text, sizeof words);
  std::memcpy(blanks, kBlanksPast[name.length].data(), sizeof blanks);
  // The zeros past the name are made blanks, which pass.
  const uint64_t first = words[0] | blanks[0];
  const uint64_t second = words[1] | blanks[1];
  if (((first | second) & kHighBits) != 0) return false;
  return (BytesBetween(first, ' ', '~') & BytesBetween(second, ' ', '~')) == kHighBits;
}

}  // namespace

std::string_view FirstCharacters(std::string_view text, size_t characters) {
  // No more bytes than characters wanted, as in most extensions: all of them.
  if (text.size() <= characters) return text;
  size_t at = 0;
  for (; at < text.size() && characters > 0; --characters) {
    at += static_cast<unsigned char>(text[at]) < 0x80
              ? 1
              : std::max<size_t>(DecodeUtf8(text.substr(at)).length, 1);
  }
  return text.substr(0, at);
}

size_t GeneratedPart(std::string_view part, char* out, size_t room) {
  size_t length = 0;
  const char* at = part.data();
  const char* const end = at + part.size();
  while (at < end && length < room) {
    const auto lead = static_cast<unsigned char>(*at);
    if (lead >= 0x80) {
      NameCharacter character = WideShortNameCharacterAt({at, static_cast<size_t>(end - at)});
      out[length++] = character.byte;
      at += character.length;
      continue;
    }
    // Most characters of most names are ASCII: each is one byte, taken from the table, and a
    // dropped one is written as the zero that ends the part so far.
    ++at;
    const char byte = kGeneratedAscii[lead];
    out[length] = byte;
    length += byte != '\0';
  }
  return length;
}

LetterAndDigitRun GeneratedWord(std::string_view part, LetterAndDigitRun run, size_t room) {
  // One byte of room past the part for the zero that a dropped character writes there.
  char bytes[sizeof run.word + 1];
  std::memcpy(bytes, &run.word, sizeof run.word);
  run.length += GeneratedPart(part.substr(run.length), bytes + run.length, room - run.length);
  std::memcpy(&run.word, bytes, sizeof run.word);
  return run;
}

void Number(ShortName& result, const GeneratedParts& parts, uint32_t number) {
  const unsigned digits = DigitsOf(number);
  const size_t kept = std::min<size_t>(parts.baseLength, digits < 7 ? 7 - digits : 0);
  // The parts are written whole: the zeros past their ends are the zeros past the name's end.
  const uint64_t base = FirstBytes(parts.base, kept);
  std::memcpy(result.text, &base, sizeof base);
  std::memset(result.text + sizeof base, 0, sizeof result.text - sizeof base);
  result.text[kept] = '~';
  for (size_t at = kept + digits; at > kept; number /= 10)
    result.text[at--] = static_cast<char>('0' + number % 10);
  size_t length = kept + 1 + digits;
  if (parts.extensionLength != 0) {
    result.text[length] = '.';
    std::memcpy(result.text + length + 1, &parts.extension, 3);
    length += 1 + parts.extensionLength;
  }
  result.length = static_cast<uint8_t>(length);
}

// OwnShortName for a name of ASCII up to its first byte past ASCII, which hands the whole name
// to the decoding loop: each byte is one character, told from the table. A name stops being
// its own short name at the first character a short name may not hold (most often a blank) or
// at the ninth of its base.
[[gnu::noinline]] std::optional<ShortName> AsciiOwnShortName(std::string_view name) {
  ShortName result;
  size_t partLength = 0;
  size_t room = 8;
  for (const char c : name) {
    const auto lead = static_cast<unsigned char>(c);
    if (lead >= 0x80) return WideOwnShortName(name);
    if (c == '.') {
      if (room == 3 || partLength == 0) return std::nullopt;
      room = 3;
      partLength = 0;
      result.text[result.length++] = '.';
      continue;
    }
    const char byte = kShortAscii[lead];
    if (byte == '\0' || partLength == room) return std::nullopt;
    ++partLength;
    result.text[result.length++] = byte;
  }
  if (result.length == 0) return std::nullopt;
  return result;
}

}  // namespace short_name_parts

using namespace short_name_parts;

bool IsShortNameCharacter(unsigned char c) {
  if (c < 0x80) return IsShortNameAscii(static_cast<char>(c));
  return ShortNameCodePage().Defines(c);
}

std::optional<ShortName> OwnShortName(std::string_view name) {
  return OwnShortNameOf(name);
}

std::string ShownShortName(const ShortName& name) {
  // Nearly every short name is printable ASCII, which in nearly every code page stands for
  // itself: such a name is shown as it is held.
  static const struct {
    const CodePage& page = ShortNameCodePage();
    bool printableStandsForItself = [this] {
      for (uint8_t c = ' '; c <= '~'; ++c) {
        if (!page.StandsForItself(c)) return false;
      }
      return true;
    }();
  } shown;
  if (shown.printableStandsForItself && IsPrintableAscii(name)) return std::string(name.View());
  return shown.page.Decode(name.View());
}

ShortName ShortNameFor(std::string_view name, uint32_t number) {
  if (number == kOwnShortName) return OwnShortName(name).value_or(ShortName{});
  return Numbered(SplitForGeneration(name), number);
}

namespace {

// How two texts compare as ASCII without regard to case of letters.
enum class AsciiComparison { kSame, kDifferent, kNotAscii };

AsciiComparison CompareAscii(std::string_view a, std::string_view b) {
  // In one pass without branches: the names compared are a few bytes long.
  const size_t common = std::min(a.size(), b.size());
  unsigned char high = 0;
  bool differ = a.size() != b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    high |= x | y;
    const unsigned char upperX = x >= 'a' && x <= 'z' ? x - ('a' - 'A') : x;
    const unsigned char upperY = y >= 'a' && y <= 'z' ? y - ('a' - 'A') : y;
    differ |= upperX != upperY;
  }
  for (size_t i = common; i < a.size(); ++i)
    high |= static_cast<unsigned char>(a[i]);
  for (size_t i = common; i < b.size(); ++i)
    high |= static_cast<unsigned char>(b[i]);
  if (high >= 0x80) return AsciiComparison::kNotAscii;
  return differ ? AsciiComparison::kDifferent : AsciiComparison::kSame;
}

}  // namespace

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareAscii(a, b) == AsciiComparison::kSame;
}

bool ShortNameMatches(std::string_view component, std::string_view shortName) {
  // A walk names each directory by the short name it was listed under, byte for byte.
  if (component == shortName) return true;
  // Both ASCII, as nearly every path is: told in one pass, since ASCII capitals keep the length.
  if (const AsciiComparison ascii = CompareAscii(component, shortName);
      ascii != AsciiComparison::kNotAscii)
    return ascii == AsciiComparison::kSame;
  // Character by character, each as its capital, so that "café" names CAFÉ; a byte that is no
  // UTF-8 matches only itself.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; };
  while (!component.empty() && !shortName.empty()) {
    // ASCII, as nearly every path is, compares by its capitals byte by byte.
    if (static_cast<unsigned char>(component[0]) < 0x80 &&
        static_cast<unsigned char>(shortName[0]) < 0x80) {
      if (upper(component[0]) != upper(shortName[0])) return false;
      component.remove_prefix(1);
      shortName.remove_prefix(1);
      continue;
    }
    Utf8Sequence a = DecodeUtf8(component);
    Utf8Sequence b = DecodeUtf8(shortName);
    if (a.length == 0 || b.length == 0) {
      if (component[0] != shortName[0]) return false;
      a.length = b.length = 1;
    } else if (UpperCharacter(a.character) != UpperCharacter(b.character)) {
      return false;
    }
    component.remove_prefix(a.length);
    shortName.remove_prefix(b.length);
  }
  return component.empty() && shortName.empty();
}

}  // namespace qx
