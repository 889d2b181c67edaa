// Short names: the 8.3 names under which the entries of one directory are listed and found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// True for the characters a short name may hold besides "." : A-Z, 0-9 and $%'-_@~`!(){}^#&.
bool IsShortNameCharacter(unsigned char c);

// The name upper-cased when that is already a short name (1-8 characters, optionally "." and
// 1-3 more, all short-name characters); nothing otherwise.
std::optional<std::string> OwnShortName(std::string_view name);

// The short names of all entries of one directory, in the order of `names`, which may come in
// any order: own short names first, then BASE~N.EXT for the rest in byte order of the names.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& names);

// True when `component`, as given to a command, equals `shortName` without regard to case.
bool ShortNameMatches(std::string_view component, std::string_view shortName);

}  // namespace qx
