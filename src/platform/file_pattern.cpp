#include "platform/file_pattern.h"

#include <utility>

#include "base/text.h"

namespace qx {
namespace {

// Splits a name at its last "." into the name part and the extension part.
std::pair<std::string_view, std::string_view> SplitName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool MatchesPart(std::string_view pattern, std::string_view part) {
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;  // any one character, or none past the end
    if (i >= part.size() || UpperAscii(pattern[i]) != UpperAscii(part[i])) return false;
  }
  // A "?" past the end of the part matched nothing; the part must not be longer.
  return part.size() <= i;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  auto [patternBase, patternExtension] = SplitName(pattern);
  auto [nameBase, nameExtension] = SplitName(name);
  return MatchesPart(patternBase, nameBase) && MatchesPart(patternExtension, nameExtension);
}

}  // namespace qx
