// Reads the input as a catalog, as qxfind reads any file a user names, and checks that every
// file it gives is made of pieces of the bytes and has the listing's fields, and that the ending
// names a line of the input. The input up to its first NUL, and what follows, also serve as a
// pattern and a text made ASCII, and qxfind's matcher must agree with the plain rule: without *
// or ? the pattern is a part of the text, with them it matches the whole text, * any run and ?
// one character, upper and lower case alike. On the bytes as they are, the matcher, which folds
// as it compares, must agree with the same search on texts folded first, and every text it
// matches must hold the pattern's clue, unless the text holds bytes other than ASCII and the
// clue a character that other characters fold into. A reading given the clue must find the very
// files, and end the very way, that a reading without it finds by trying each file. Every line
// the reader may take as a plain entry line is one the full reading takes, cut where it says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/display_width.h"
#include "base/text.h"
#include "catalog/catalog_layout.h"
#include "qxfind/catalog_reader.h"
#include "qxfind/name_pattern.h"

namespace {

bool Within(std::string_view part, std::string_view whole) {
  return whole.find(part) != std::string_view::npos;
}

void CheckEntry(const qx::CatalogEntry& entry, std::string_view bytes, size_t lines) {
  const std::string_view views[] = {
      entry.title,        entry.diskNumber,   entry.label,        entry.diskComment,
      entry.directory,    entry.comment,      entry.listing.name, entry.listing.extension,
      entry.listing.size, entry.listing.date, entry.listing.time, entry.listing.realPath};
  for (std::string_view view : views) {
    if (!Within(view, bytes)) std::abort();
  }
  // The fields are counted in columns: a name of wide characters holds more bytes.
  if (qx::DisplayWidth(entry.listing.name) > 8 || qx::DisplayWidth(entry.listing.extension) > 3)
    std::abort();
  if (entry.listing.size.empty() || !entry.directory.starts_with('\\')) std::abort();
  if (entry.lineNumber == 0 || entry.lineNumber > lines) std::abort();
}

// The plain rule, on folded ASCII: a table of which pattern prefixes match which text prefixes.
bool WildcardReference(std::string_view pattern, std::string_view text) {
  std::vector<std::vector<char>> matches(pattern.size() + 1, std::vector<char>(text.size() + 1));
  matches[0][0] = 1;
  for (size_t p = 1; p <= pattern.size(); ++p) {
    for (size_t t = 0; t <= text.size(); ++t) {
      if (pattern[p - 1] == '*') {
        matches[p][t] = matches[p - 1][t] || (t > 0 && matches[p][t - 1]);
      } else if (t > 0) {
        matches[p][t] =
            matches[p - 1][t - 1] && (pattern[p - 1] == '?' || pattern[p - 1] == text[t - 1]);
      }
    }
  }
  return matches[pattern.size()][text.size()];
}

bool ReferenceMatches(std::string_view pattern, std::string_view text) {
  const std::string foldedPattern = qx::UpperCase(pattern);
  const std::string foldedText = qx::UpperCase(text);
  if (foldedPattern.find_first_of("*?") == std::string::npos)
    return foldedText.find(foldedPattern) != std::string::npos;
  return WildcardReference(foldedPattern, foldedText);
}

std::string Ascii(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text)
    c = static_cast<char>(c & 0x7F);
  return text;
}

std::string Folded(std::string_view text) {
  std::string folded;
  qx::AppendFolded(folded, text);
  return folded;
}

// Whether text holds the clue, ASCII letters in either case alike.
bool HoldsClue(std::string_view text, std::string_view clue) {
  std::string small(text);
  for (char& c : small)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  return small.find(clue) != std::string::npos;
}

// The matcher on the bytes as they are, against the same search on texts folded beforehand.
void CheckFoldedMatcher(std::string_view patternBytes, std::string_view text) {
  const qx::NamePattern pattern(patternBytes);
  const bool matches = pattern.Matches(text);
  const std::string foldedText = Folded(text);
  if (pattern.IsWildcard()) {
    if (matches != pattern.Matches(foldedText)) std::abort();
  } else if (matches != (foldedText.find(Folded(patternBytes)) != std::string::npos)) {
    std::abort();
  }
  if (matches && !HoldsClue(text, pattern.Clue()) &&
      (qx::IsAscii(text) || !pattern.ClueFromOtherCharacters()))
    std::abort();
}

void CheckMatcher(std::string_view bytes) {
  const size_t split = bytes.find('\0');
  if (split == std::string_view::npos) return;
  // The table costs the product of the lengths; short texts find every case there is.
  const std::string pattern = Ascii(bytes.substr(0, std::min<size_t>(split, 64)));
  const std::string text = Ascii(bytes.substr(split + 1, 256));
  if (qx::NamePattern(pattern).Matches(text) != ReferenceMatches(pattern, text)) std::abort();
  CheckFoldedMatcher(bytes.substr(0, std::min<size_t>(split, 64)), bytes.substr(split + 1, 256));
}

// The files a reading finds for the pattern, by the lines of their listing lines, and how it
// ended; with the clue, or trying every file.
std::vector<size_t> FilesFound(std::string_view bytes, const qx::NamePattern& pattern,
                               bool withClue, qx::CatalogReading& reading) {
  std::vector<size_t> found;
  std::string shortPath;
  reading = qx::ReadCatalog(
      bytes,
      [&](const qx::CatalogEntry& entry) {
        if (qx::PatternFindsEntry(pattern, entry, shortPath)) found.push_back(entry.lineNumber);
      },
      withClue ? pattern.Clue() : std::string_view(), pattern.ClueFromOtherCharacters());
  return found;
}

// The pattern is what follows the last NUL, so that a catalog may stand before it.
void CheckClueReading(std::string_view bytes) {
  const size_t split = bytes.rfind('\0');
  if (split == std::string_view::npos) return;
  const qx::NamePattern pattern(bytes.substr(split + 1, 64));
  qx::CatalogReading withClue;
  qx::CatalogReading without;
  if (FilesFound(bytes, pattern, true, withClue) != FilesFound(bytes, pattern, false, without))
    std::abort();
  if (withClue.ending != without.ending || withClue.lineNumber != without.lineNumber) std::abort();
}

// Each line of the input, its CR removed, that passes for a plain entry line.
void CheckPlainEntryLines(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = std::min(bytes.find('\n'), bytes.size());
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!qx::IsPlainEntryLine(line)) continue;
    const std::optional<qx::EntryLineParts> parts = qx::SplitEntryLine(line);
    if (!parts || parts->listing != line.substr(qx::kEntryListingStart) ||
        parts->pathPart != qx::SkipTrailingBlanks(line.substr(0, qx::kEntryListingStart)) ||
        !qx::IsPlainListing(parts->listing) || !qx::ParseListingLine(parts->listing))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckMatcher(bytes);
  CheckClueReading(bytes);
  CheckPlainEntryLines(bytes);
  const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  qx::CatalogReading reading = qx::ReadCatalog(
      bytes, [&](const qx::CatalogEntry& entry) { CheckEntry(entry, bytes, lines); });
  const bool whole = reading.ending == qx::CatalogEnding::kWhole;
  if (whole != (reading.lineNumber == 0) || reading.lineNumber > lines + 1) std::abort();
  if ((reading.ending == qx::CatalogEnding::kNotACatalog) == reading.expected.empty()) std::abort();
  return 0;
}
