// Short names: the 8.3 names under which the entries of one directory are listed and found.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// A short name held by value in the bytes of the short-name code page: up to 8 characters,
// "." and 3 more, with room for the longer numbers of a directory of millions of entries. The
// bytes past its length are zeros, so that it is compared and hashed as whole words.
struct ShortName {
  char text[16]{};
  uint8_t length = 0;

  // The name's characters.
  std::string_view View() const { return {text, length}; }

  // True when both hold the same characters.
  bool operator==(const ShortName& other) const {
    return length == other.length && std::memcmp(text, other.text, sizeof text) == 0;
  }
};

// The number of an entry that keeps its own name, upper-cased, as its short name; any other
// entry's number is the N of its BASE~N.EXT.
inline constexpr uint32_t kOwnShortName = 0;

// The names of a directory's entries by position, in byte order of the names.
using SortedNames = std::function<std::string_view(size_t position)>;

// True for the code-page bytes a short name may hold besides "." : A-Z, 0-9, $%'-_@~`!(){}^#&
// and every character of the code page above 127.
bool IsShortNameCharacter(unsigned char c);

// The name upper-cased in the short-name code page, trailing dots and blanks dropped, when
// that is already a short name (1-8 characters, optionally "." and 1-3 more, all short-name
// characters the code page holds); nothing otherwise.
std::optional<ShortName> OwnShortName(std::string_view name);

// The short name as UTF-8 text, as listings show it.
std::string ShownShortName(const ShortName& name);

// The short name of `name` under `number`: the name upper-cased for kOwnShortName (which only
// a name that is its own short name may have), else BASE~N.EXT made from the name.
ShortName ShortNameFor(std::string_view name, uint32_t number);

// The numbers of the short names of `count` entries whose names `names` gives in byte order:
// own short names settled first, then BASE~N.EXT with the smallest free N in byte order. When
// `shortNames` is given, it is made to hold each entry's short name too, as ShortNameFor makes it.
std::vector<uint32_t> AssignShortNameNumbers(size_t count, const SortedNames& names,
                                             std::vector<ShortName>* shortNames = nullptr);

// The same, the numbers put into `numbers`, whose room is used again.
void AssignShortNameNumbers(size_t count, const SortedNames& names, std::vector<uint32_t>& numbers,
                            std::vector<ShortName>* shortNames);

// The short names, as UTF-8 text, of all entries of one directory, in the order of `names`, which
// may come in any order: own short names first, then BASE~N.EXT for the rest in byte order of the
// names.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& names);

// True when `component`, as given to a command, equals `shortName` (both UTF-8) without regard
// to case.
bool ShortNameMatches(std::string_view component, std::string_view shortName);

// True when `a` and `b` are both ASCII and the same but for the case of their letters; false
// for any text past ASCII, whatever a comparison of its characters would say.
bool SameAsciiIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qx
