#include "qxcmd/short_name.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <unordered_map>

namespace qx {
namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A part of a name as it goes into a generated short name: blanks and dots dropped, every
// other character outside the short-name set (bytes of 128 and above too) becomes "_".
std::string GeneratedPart(std::string_view part) {
  std::string result;
  for (char c : part) {
    if (c == ' ' || c == '.') continue;
    char upper = UpperAscii(c);
    result += IsShortNameCharacter(static_cast<unsigned char>(upper)) ? upper : '_';
  }
  return result;
}

// The base and extension of a name that is not its own short name.
struct GeneratedParts {
  std::string base;
  std::string extension;
};

GeneratedParts SplitForGeneration(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {GeneratedPart(name), ""};
  return {GeneratedPart(name.substr(0, dot)), GeneratedPart(name.substr(dot + 1, 3))};
}

// BASE~N.EXT with BASE cut so that BASE~N has at most eight characters.
std::string Numbered(const GeneratedParts& parts, unsigned number) {
  std::string tail = "~" + std::to_string(number);
  std::string result = parts.base.substr(0, tail.size() < 8 ? 8 - tail.size() : 0) + tail;
  if (!parts.extension.empty()) result += "." + parts.extension;
  return result;
}

}  // namespace

bool IsShortNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("$%'-_@~`!(){}^#&").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> OwnShortName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && extension.empty()) return std::nullopt;
  if (extension.find('.') != std::string_view::npos) return std::nullopt;
  std::string result;
  for (char c : name) {
    char upper = UpperAscii(c);
    if (upper != '.' && !IsShortNameCharacter(static_cast<unsigned char>(upper))) {
      return std::nullopt;
    }
    result += upper;
  }
  return result;
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& names) {
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  // std::string compares as unsigned bytes, which is the byte order of the names.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  std::vector<std::string> shortNames(names.size());
  std::set<std::string> taken;
  // Own short names are settled before any generated one, so that a name that is already short
  // keeps it whatever longer names sort before it.
  for (size_t index : order) {
    std::optional<std::string> own = OwnShortName(names[index]);
    if (own && taken.insert(*own).second) shortNames[index] = std::move(*own);
  }
  // Two names whose bases agree in their first six characters and whose extensions agree get
  // the same candidates for every number, since BASE~N keeps at most six of them. The numbers
  // below the last one given to such a name were all taken then and still are, so the search
  // goes on from there instead of from 1 again: a directory of many similar names stays linear.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (size_t index : order) {
    if (!shortNames[index].empty()) continue;
    GeneratedParts parts = SplitForGeneration(names[index]);
    unsigned& next = nextNumber[parts.base.substr(0, 6) + "." + parts.extension];
    for (unsigned number = std::max(next, 1u);; ++number) {
      std::string candidate = Numbered(parts, number);
      if (taken.insert(candidate).second) {
        shortNames[index] = std::move(candidate);
        next = number + 1;
        break;
      }
    }
  }
  return shortNames;
}

bool ShortNameMatches(std::string_view component, std::string_view shortName) {
  return std::equal(component.begin(), component.end(), shortName.begin(), shortName.end(),
                    [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
}

}  // namespace qx
