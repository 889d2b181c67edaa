#include "qxcmd/short_name.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "base/display_width.h"
#include "base/text.h"
#include "qxcmd/code_page.h"

namespace qx {
namespace {

// The number of an entry whose short name is not settled yet.
constexpr uint32_t kUnassigned = UINT32_MAX;

void Append(ShortName& name, std::string_view text) {
  std::memcpy(name.text + name.length, text.data(), text.size());
  name.length = static_cast<uint8_t>(name.length + text.size());
}

// The parts of a name that is not its own short name, as they go into a generated one: blanks
// and dots dropped, each character upper-cased in the code page, one the code page lacks (and
// each byte that is no UTF-8) made "_". Of the base only six characters can ever be used,
// since "~N" takes two or more.
struct GeneratedParts {
  char base[6];
  size_t baseLength = 0;
  char extension[3];
  size_t extensionLength = 0;
};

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

// The character at the start of `text`, which is no ASCII. Every character of every name is
// looked at, several times for a name that is not its own short name: the ASCII ones are taken
// from kShortAscii where they are met, and only the others come here to be decoded.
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

// The first `characters` characters of `text`, or all of it.
std::string_view FirstCharacters(std::string_view text, size_t characters) {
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
    // Most characters of most names are ASCII: each is one byte, taken from the table.
    ++at;
    if (lead == ' ' || lead == '.') continue;
    const char upper = kShortAscii[lead];
    out[length++] = upper != '\0' ? upper : '_';
  }
  return length;
}

// The name as it is shortened: without the dots and blanks it ends with, which a FAT disk
// cannot keep at the end of a name.
std::string_view WithoutTrailingDotsAndBlanks(std::string_view name) {
  // Looked at for every name, most often at its last byte alone.
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
    --end;
  return name.substr(0, end);
}

GeneratedParts SplitForGeneration(std::string_view name) {
  GeneratedParts parts;
  name = WithoutTrailingDotsAndBlanks(name);
  size_t dot = name.rfind('.');
  parts.baseLength = GeneratedPart(name.substr(0, dot), parts.base, sizeof parts.base);
  if (dot != std::string_view::npos) {
    parts.extensionLength = GeneratedPart(FirstCharacters(name.substr(dot + 1), 3), parts.extension,
                                          sizeof parts.extension);
  }
  return parts;
}

std::string_view BaseOf(const GeneratedParts& parts) {
  return {parts.base, parts.baseLength};
}

std::string_view ExtensionOf(const GeneratedParts& parts) {
  return {parts.extension, parts.extensionLength};
}

// BASE~N.EXT with BASE cut so that BASE~N has at most eight characters.
ShortName Numbered(const GeneratedParts& parts, uint32_t number) {
  char digits[12];
  size_t length = sizeof digits;
  do {
    digits[--length] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  digits[--length] = '~';
  std::string_view tail(digits + length, sizeof digits - length);
  ShortName result;
  Append(result, BaseOf(parts).substr(0, tail.size() < 8 ? 8 - tail.size() : 0));
  Append(result, tail);
  if (parts.extensionLength != 0) {
    Append(result, ".");
    Append(result, ExtensionOf(parts));
  }
  return result;
}

// The digits of a number.
unsigned DigitsOf(uint32_t number) {
  unsigned digits = 1;
  for (; number >= 10; number /= 10)
    ++digits;
  return digits;
}

// The names whose generated short names with numbers of `digits` digits are the same: the base
// cut as such numbers cut it, the extension, the number of digits.
ShortName FamilyOf(const GeneratedParts& parts, unsigned digits) {
  ShortName family;
  Append(family, BaseOf(parts).substr(0, digits < 7 ? 7 - digits : 0));
  family.text[family.length++] = '\x01';
  family.text[family.length++] = static_cast<char>(digits);
  Append(family, ExtensionOf(parts));
  return family;
}

uint64_t HashOf(const ShortName& name) {
  // A name is hashed for every number tried, so it is taken as two words and not byte by byte;
  // the bytes past its end are zeros.
  static_assert(sizeof name.text == 2 * sizeof(uint64_t), "a short name is two words");
  uint64_t words[2];
  std::memcpy(words, name.text, sizeof words);
  uint64_t hash = (words[0] ^ name.length) * 0x9e3779b97f4a7c15ull;
  hash = (hash ^ (hash >> 29) ^ words[1]) * 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  return hash ^ (hash >> 33);
}

// An open-addressing set of entry positions, each standing for a key that is computed from the
// entry itself: four bytes a slot, however long the keys, which keeps a directory of many
// entries small.
class PositionTable {
 public:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  explicit PositionTable(size_t capacity) : slots_(std::max<size_t>(capacity, 8), kEmpty) {}

  // The slot that holds the position whose key `same` accepts, or else the empty slot where
  // such a position goes; `hash` is the key's.
  template <class Same>
  uint32_t& Slot(uint64_t hash, Same same) {
    size_t index = static_cast<size_t>(((hash >> 32) * slots_.size()) >> 32);
    while (slots_[index] != kEmpty && !same(slots_[index])) {
      index = index + 1 == slots_.size() ? 0 : index + 1;
    }
    return slots_[index];
  }

  size_t Capacity() const { return slots_.size(); }

  // The positions held, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (uint32_t position : slots_) {
      if (position != kEmpty) visit(position);
    }
  }

 private:
  std::vector<uint32_t> slots_;
};

// For each family of names, the position of the last of them that got a number of the family.
// That number was the smallest free one of the family then, and every number below it is still
// taken, so the search of the next name of the family goes on from there instead of from the
// family's first number again: a directory of many similar names stays linear. The family and
// not the name's base decides, since names whose bases differ after five characters, say, share
// all the numbers from 10 on.
class FamilyHints {
 public:
  FamilyHints(const SortedNames& names, const std::vector<uint32_t>& numbers)
      : names_(names), numbers_(numbers) {}

  // The slot of `family`, whose numbers have `digits` digits: the position of its last
  // numbered name, or kEmpty; to be filled through Set.
  uint32_t& Slot(const ShortName& family, unsigned digits) {
    // Kept at most half full, so that a look-up ends soon.
    if (used_ * 2 >= table_.Capacity()) Grow();
    // Names in byte order mostly ask for the family the name before asked for with as many
    // digits: its slot is kept, and found again without a look-up.
    Recent& recent = recent_[digits];
    if (recent.slot != nullptr && recent.family == family) return *recent.slot;
    uint32_t& slot = table_.Slot(HashOf(family),
                                 [&](uint32_t position) { return FamilyAt(position) == family; });
    recent = {family, &slot};
    return slot;
  }

  // Puts `position`, whose name splits into `parts`, into a slot that Slot gave.
  void Set(uint32_t& slot, uint32_t position, const GeneratedParts& parts) {
    if (slot == PositionTable::kEmpty) {
      ++used_;
      // The slot that was empty may be kept for another family that found it empty too.
      for (Recent& recent : recent_) {
        if (recent.slot == &slot) recent.slot = nullptr;
      }
    }
    slot = position;
    Last& last = last_[DigitsOf(numbers_[position])];
    last.position = position;
    last.parts = parts;
  }

 private:
  // The family looked up last with numbers of one count of digits, and its slot.
  struct Recent {
    ShortName family;
    uint32_t* slot = nullptr;
  };

  // The position numbered last with numbers of one count of digits, and its parts.
  struct Last {
    uint32_t position = PositionTable::kEmpty;
    GeneratedParts parts;
  };

  ShortName FamilyAt(uint32_t position) const {
    // The names of a family mostly follow one another in byte order, so the slot a name looks
    // up is most often the one that the last name numbered with as many digits set: its parts
    // are kept, not made again.
    const unsigned digits = DigitsOf(numbers_[position]);
    const Last& last = last_[digits];
    return FamilyOf(last.position == position ? last.parts : SplitForGeneration(names_(position)),
                    digits);
  }

  void Grow() {
    PositionTable larger(table_.Capacity() * 2);
    table_.ForEach([&](uint32_t position) {
      larger.Slot(HashOf(FamilyAt(position)), [](uint32_t) { return false; }) = position;
    });
    table_ = std::move(larger);
    recent_ = {};
  }

  const SortedNames& names_;
  const std::vector<uint32_t>& numbers_;
  PositionTable table_{16};
  size_t used_ = 0;
  std::array<Last, 11> last_;      // by the count of digits, 1 to 10
  std::array<Recent, 11> recent_;  // by the count of digits, 1 to 10
};

}  // namespace

bool IsShortNameCharacter(unsigned char c) {
  if (c < 0x80) return IsShortNameAscii(static_cast<char>(c));
  return ShortNameCodePage().Defines(c);
}

std::optional<ShortName> OwnShortName(std::string_view name) {
  name = WithoutTrailingDotsAndBlanks(name);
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
    // An ASCII character is one byte, told from the table; a name stops being its own short
    // name at the first character a short name may not hold, most often a blank.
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

std::string ShownShortName(const ShortName& name) {
  return ShortNameCodePage().Decode(name.View());
}

ShortName ShortNameFor(std::string_view name, uint32_t number) {
  if (number == kOwnShortName) return OwnShortName(name).value_or(ShortName{});
  return Numbered(SplitForGeneration(name), number);
}

std::vector<uint32_t> AssignShortNameNumbers(size_t count, const SortedNames& names,
                                             std::vector<ShortName>* shortNames) {
  std::vector<uint32_t> numbers(count, kUnassigned);
  // Each short name is made here anyway; the caller may keep it instead of making it again.
  auto keep = [&](size_t position, const ShortName& shortName) {
    if (shortNames != nullptr) (*shortNames)[position] = shortName;
  };
  if (shortNames != nullptr) shortNames->assign(count, ShortName{});
  // Every entry ends up in the table, which is kept at most two thirds full.
  PositionTable taken(count + count / 2 + 1);
  // A generated name ends its base with "~N", and its base holds no ".": two generated names
  // are the same only under the same number, which tells most entries of a slot apart without
  // making their short names again.
  auto holds = [&](const ShortName& shortName, uint32_t number) {
    return [&, number](uint32_t position) {
      const uint32_t held = numbers[position];
      if (number != kOwnShortName && held != kOwnShortName && held != number) return false;
      return ShortNameFor(names(position), held) == shortName;
    };
  };
  // Own short names are settled before any generated one, so that a name that is already short
  // keeps it whatever longer names sort before it.
  for (size_t position = 0; position < count; ++position) {
    std::optional<ShortName> own = OwnShortName(names(position));
    if (!own) continue;
    uint32_t& slot = taken.Slot(HashOf(*own), holds(*own, kOwnShortName));
    if (slot != PositionTable::kEmpty) continue;
    slot = static_cast<uint32_t>(position);
    numbers[position] = kOwnShortName;
    keep(position, *own);
  }
  FamilyHints hints(names, numbers);
  for (size_t position = 0; position < count; ++position) {
    if (numbers[position] != kUnassigned) continue;
    GeneratedParts parts = SplitForGeneration(names(position));
    bool settled = false;
    // The numbers of one digit first, then of two, and so on: the smallest free number.
    for (uint64_t first = 1, digits = 1; !settled; first *= 10, ++digits) {
      uint64_t last = std::min<uint64_t>(first * 10 - 1, kUnassigned - 1);
      uint32_t& hint =
          hints.Slot(FamilyOf(parts, static_cast<unsigned>(digits)), static_cast<unsigned>(digits));
      uint64_t number = hint == PositionTable::kEmpty ? first : numbers[hint] + uint64_t{1};
      for (; number <= last; ++number) {
        ShortName candidate = Numbered(parts, static_cast<uint32_t>(number));
        uint32_t& slot =
            taken.Slot(HashOf(candidate), holds(candidate, static_cast<uint32_t>(number)));
        if (slot != PositionTable::kEmpty) continue;
        slot = static_cast<uint32_t>(position);
        numbers[position] = static_cast<uint32_t>(number);
        keep(position, candidate);
        hints.Set(hint, static_cast<uint32_t>(position), parts);
        settled = true;
        break;
      }
    }
  }
  return numbers;
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& names) {
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  // std::string compares as unsigned bytes, which is the byte order of the names.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  SortedNames sorted = [&](size_t position) -> std::string_view { return names[order[position]]; };
  std::vector<uint32_t> numbers = AssignShortNameNumbers(names.size(), sorted);
  std::vector<std::string> shortNames(names.size());
  for (size_t position = 0; position < order.size(); ++position) {
    shortNames[order[position]] =
        ShownShortName(ShortNameFor(names[order[position]], numbers[position]));
  }
  return shortNames;
}

bool ShortNameMatches(std::string_view component, std::string_view shortName) {
  // Character by character, each as its capital, so that "café" names CAFÉ; a byte that is no
  // UTF-8 matches only itself.
  while (!component.empty() && !shortName.empty()) {
    // ASCII, as nearly every path is, compares by its capitals byte by byte.
    if (static_cast<unsigned char>(component[0]) < 0x80 &&
        static_cast<unsigned char>(shortName[0]) < 0x80) {
      if (UpperAscii(component[0]) != UpperAscii(shortName[0])) return false;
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
