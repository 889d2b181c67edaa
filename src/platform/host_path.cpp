#include "platform/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/case_variants.h"
#include "platform/host_error.h"

namespace qx {
namespace {

// The characters that a name may not hold, besides those below 32.
constexpr std::string_view kRefusedCharacters = "\"+,:;<=>[]|";

// Every byte a name may not hold, by its value: each part of every name is checked by it.
constexpr std::array<bool, 256> kRefusedBytes = [] {
  std::array<bool, 256> refused{};
  for (int byte = 0; byte < 32; ++byte)
    refused[byte] = true;
  for (char c : kRefusedCharacters)
    refused[static_cast<unsigned char>(c)] = true;
  return refused;
}();

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// What a byte is to the checks of an entry's name: a separator, a refused byte, a pattern
// character or a full stop, as bits.
enum NameByte : uint8_t {
  kSeparatorByte = 1,
  kRefusedByte = 2,
  kPatternByte = 4,
  kFullStopByte = 8,
};

// Every byte's bits: the name of every listing the walk makes and opens is looked at in one pass.
constexpr std::array<uint8_t, 256> kNameBytes = [] {
  std::array<uint8_t, 256> bits{};
  for (int byte = 0; byte < 256; ++byte) {
    if (kRefusedBytes[byte]) bits[byte] |= kRefusedByte;
  }
  bits['/'] |= kSeparatorByte;
  bits['\\'] |= kSeparatorByte;
  bits['*'] |= kPatternByte;
  bits['?'] |= kPatternByte;
  bits['.'] |= kFullStopByte;
  return bits;
}();

// Every name passes here: a plain pass over its bytes costs less than a search for a set.
bool HoldsPatternCharacter(std::string_view part) {
  return std::any_of(part.begin(), part.end(), [](char c) { return c == '*' || c == '?'; });
}

// The checks of one part of the given name: its characters and its use of ".". The parts
// "." and ".." are not seen here; they move through the path instead.
bool IsAcceptablePart(std::string_view part) {
  if (part.empty() || part.size() > NAME_MAX) return false;
  for (char c : part) {
    if (kRefusedBytes[static_cast<unsigned char>(c)]) return false;
  }
  // A leading "." ("...", ".x", "..x") and a second "." are refused alike.
  if (part.front() == '.') return false;
  size_t dot = part.find('.');
  return dot == std::string_view::npos || part.find('.', dot + 1) == std::string_view::npos;
}

// The working folder of a pinned run, once it has been looked up, as its parts and as the
// absolute path they make.
struct PinnedFolder {
  bool pinned = false;
  std::optional<std::vector<std::string>> parts;
  std::string path;
};

PinnedFolder& Pinned() {
  static PinnedFolder folder;
  return folder;
}

// The current directory as its parts from the root down, asked of the host.
std::vector<std::string> LookUpCurrentDirectory(const CallSite& site) {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A current folder longer than the host's path limit is a name too long, not a missing one.
    if (errno == ERANGE || errno == ENAMETOOLONG) RaiseFailure(kBadFileName, site);
    RaiseHostError(errno, kPathNotFound, site, HostPathPart::kDirectory);
  }
  buffer.resize(buffer.find('\0'));
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('/', start);
    if (end == std::string::npos) end = buffer.size();
    if (end > start) parts.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The current directory as its parts from the root down: while a run is pinned, the folder
// found at its first name.
const std::vector<std::string>& CurrentDirectoryParts(const CallSite& site) {
  PinnedFolder& folder = Pinned();
  if (folder.pinned && folder.parts) return *folder.parts;
  folder.parts = LookUpCurrentDirectory(site);
  folder.path = "/";
  for (const std::string& part : *folder.parts) {
    if (folder.path.back() != '/') folder.path += '/';
    folder.path += part;
  }
  return *folder.parts;
}

// The absolute path of the current directory as CurrentDirectoryParts finds it.
const std::string& CurrentDirectoryPath(const CallSite& site) {
  CurrentDirectoryParts(site);
  return Pinned().path;
}

// The parts of the name after the drive check, split at "/" and "\".
std::vector<std::string_view> SplitParts(std::string_view rest) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsSeparator(rest[i])) {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

UniqueFd OpenFolder(const std::string& directory) {
  return UniqueFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls found(entryName) for each entry of the folder dir equal to name without regard to
// case, in the folder's order, until found returns false; false when the folder could not be
// read. A working folder may hold tens of thousands of other names, so the entries are read in
// large blocks straight from the kernel, and a name is compared only when its record's length
// is the one a name of that length takes: nothing is copied and most names are never looked
// at byte by byte.
template <typename Found>
bool ScanMatchingEntries(const UniqueFd& dir, std::string_view name, Found found) {
  if (!dir.Valid()) return false;
  // Every record is laid out as the kernel lays out each one: its fixed fields, the name and
  // its NUL, rounded up to 8 bytes.
  constexpr size_t kNameOffset = offsetof(struct dirent64, d_name);
  const size_t recordLength = (kNameOffset + name.size() + 1 + 7) & ~size_t{7};
  alignas(struct dirent64) char block[32 * 1024];
  for (;;) {
    const ssize_t filled = ::getdents64(dir.Get(), block, sizeof block);
    if (filled <= 0) return true;
    for (ssize_t offset = 0; offset < filled;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(block + offset);
      offset += entry->d_reclen;
      if (entry->d_reclen != recordLength) continue;
      const std::string_view entryName(entry->d_name, strnlen(entry->d_name, name.size() + 1));
      if (!EqualIgnoringCase(entryName, name) || entryName == "." || entryName == "..") continue;
      if (!found(entryName)) return true;
    }
  }
}

// The entries of directory equal to name without regard to case: the exact name first, the
// others in byte order of their names. listed tells whether the directory could be read.
std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view name,
                                         bool& listed) {
  std::vector<std::string> matches;
  listed = ScanMatchingEntries(OpenFolder(directory), name, [&matches](std::string_view entryName) {
    matches.emplace_back(entryName);
    return true;
  });
  std::sort(matches.begin(), matches.end(), [name](const std::string& a, const std::string& b) {
    if ((a == name) != (b == name)) return a == name;
    return a < b;
  });
  return matches;
}

bool IsAsciiLetter(char c) {
  const char folded = static_cast<char>(c | 0x20);
  return folded >= 'a' && folded <= 'z';
}

// A folder this large (in the bytes its entries take, as the filesystem counts them) is
// crowded: thousands of entries, a working folder beside a whole download history.
constexpr off_t kCrowdedFolderBytes = 256 * 1024;
// The most letters of a name whose case variants are looked up one by one (4,096 look-ups).
constexpr size_t kMostVariantLetters = 12;

// The first of MatchingEntries in a crowded folder, found without reading the folder: a
// look-up of each way of writing the name's letters costs far less than a pass over tens of
// thousands of entries. The variants are tried in byte order (capitals before small letters,
// the first letter weighing most), so the first found is the one the pass would have chosen.
// Nothing when the folder is not crowded, the name has too many letters, or a look-up fails
// otherwise than by the name not being there: then the pass decides.
std::optional<std::string> FirstCaseVariant(const UniqueFd& dir, std::string_view name) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsAsciiLetter(name[i])) letters.push_back(i);
  }
  if (letters.size() > kMostVariantLetters) return std::nullopt;
  struct stat status;
  if (!dir.Valid() || fstat(dir.Get(), &status) != 0 || status.st_size < kCrowdedFolderBytes)
    return std::nullopt;
  return FirstCaseVariantIn(dir.Get(), name, letters);
}

// The first of MatchingEntries without the others: the exact name as soon as it is met, else
// the least in byte order; empty for none.
std::string FirstMatchingEntry(const std::string& directory, std::string_view name) {
  // One descriptor serves both ways: the look-ups leave its place in the folder at the start.
  const UniqueFd dir = OpenFolder(directory);
  if (std::optional<std::string> variant = FirstCaseVariant(dir, name)) return *variant;
  std::string first;
  ScanMatchingEntries(dir, name, [&first, name](std::string_view entryName) {
    if (entryName == name) {
      first = entryName;
      return false;
    }
    if (first.empty() || entryName < first) first = entryName;
    return true;
  });
  return first;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool EntryExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The directory entry of `directory` that stands for the directory part `part`: the part
// itself when that is a directory, found without reading the directory; else the first
// directory equal to it but for case.
std::string LocateDirectory(const std::string& directory, const std::string& part,
                            const CallSite& site) {
  if (IsDirectory(JoinPath(directory, part))) return part;
  bool listed = false;
  for (const std::string& match : MatchingEntries(directory, part, listed)) {
    if (IsDirectory(JoinPath(directory, match))) return match;
  }
  if (!listed) return part;
  RaiseFailure(kPathNotFound, site);
}

}  // namespace

WorkingFolderPin::WorkingFolderPin() {
  Pinned() = PinnedFolder{true, std::nullopt, {}};
}

WorkingFolderPin::~WorkingFolderPin() {
  Pinned() = PinnedFolder{};
}

std::string ResolvedName::CanonicalPath() const {
  return JoinPath(directory, entry);
}

NameParts ParseName(std::string_view name, bool allowPattern, const CallSite& site) {
  // This host has no drives: a drive prefix names a device that is not there.
  if (name.size() >= 2 && name[1] == ':') RaiseFailure(kDeviceUnavailable, site);
  NameParts parsed;
  const bool absolute = !name.empty() && IsSeparator(name.front());
  if (absolute) {
    name.remove_prefix(1);
  } else {
    parsed.directories = CurrentDirectoryParts(site);
    parsed.exactDirectories = parsed.directories.size();
  }
  // The last part must name an entry; "." or ".." there would name a directory. Most names
  // are of an entry of the current directory, with no parts before the last to split off.
  const size_t lastSeparator = name.find_last_of("/\\");
  const std::string_view last =
      lastSeparator == std::string_view::npos ? name : name.substr(lastSeparator + 1);
  std::vector<std::string_view> parts;
  if (lastSeparator != std::string_view::npos) parts = SplitParts(name.substr(0, lastSeparator));
  for (std::string_view part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (parsed.directories.empty()) RaiseFailure(kBadFileName, site);
      parsed.directories.pop_back();
      parsed.exactDirectories = std::min(parsed.exactDirectories, parsed.directories.size());
      continue;
    }
    if (!IsAcceptablePart(part) || HoldsPatternCharacter(part)) RaiseFailure(kBadFileName, site);
    parsed.directories.emplace_back(part);
  }
  if (!IsAcceptablePart(last)) RaiseFailure(kBadFileName, site);
  parsed.isPattern = HoldsPatternCharacter(last);
  if (parsed.isPattern && !allowPattern) RaiseFailure(kBadFileName, site);
  parsed.last = std::string(last);
  // The canonical path and its terminating NUL must fit the host's path limit.
  size_t length = parsed.last.size() + 1;
  for (const std::string& part : parsed.directories)
    length += part.size() + 1;
  if (length >= PATH_MAX) RaiseFailure(kBadFileName, site);
  return parsed;
}

const std::string* DirectoryOfEntry(std::string_view name, const CallSite& site) {
  // One pass finds the separators, refused bytes, pattern characters and full stops that
  // ParseName's checks look for.
  uint8_t bits = 0;
  size_t fullStops = 0;
  for (const char c : name) {
    const uint8_t byte = kNameBytes[static_cast<unsigned char>(c)];
    bits |= byte;
    fullStops += byte >> 3;
  }
  if ((bits & kSeparatorByte) != 0 || (name.size() >= 2 && name[1] == ':')) return nullptr;
  // The checks of ParseName, in its order, for a last part after the current directory's.
  const std::string& path = CurrentDirectoryPath(site);
  const bool acceptable = !name.empty() && name.size() <= NAME_MAX &&
                          (bits & (kRefusedByte | kPatternByte)) == 0 && name.front() != '.' &&
                          fullStops <= 1;
  if (!acceptable) RaiseFailure(kBadFileName, site);
  // The root's path is "/", to which the name adds no separator of its own.
  const size_t directoryLength = path == "/" ? 0 : path.size();
  if (name.size() + 1 + directoryLength >= PATH_MAX) RaiseFailure(kBadFileName, site);
  return &path;
}

ResolvedName LocateName(const NameParts& parsed, const CallSite& site) {
  ResolvedName resolved;
  resolved.directory = "/";
  for (size_t i = 0; i < parsed.directories.size(); ++i) {
    const std::string& part = parsed.directories[i];
    std::string entry =
        i < parsed.exactDirectories ? part : LocateDirectory(resolved.directory, part, site);
    resolved.directory = JoinPath(resolved.directory, entry);
  }
  resolved.isPattern = parsed.isPattern;
  resolved.entry = parsed.last;
  if (parsed.isPattern) return resolved;
  // An entry of exactly the name is taken as it is, of whatever kind, without reading the
  // directory; only without one does an entry that differs in case count.
  if (EntryExists(resolved.CanonicalPath())) {
    resolved.exists = true;
    return resolved;
  }
  std::string match = FirstMatchingEntry(resolved.directory, parsed.last);
  if (!match.empty()) {
    resolved.entry = std::move(match);
    resolved.exists = true;
  }
  return resolved;
}

ResolvedName ResolveName(std::string_view name, bool allowPattern, const CallSite& site) {
  return LocateName(ParseName(name, allowPattern, site), site);
}

std::string FindEntryIgnoringCase(const std::string& directory, std::string_view name) {
  if (EntryExists(JoinPath(directory, name))) return std::string(name);
  return FirstMatchingEntry(directory, name);
}

std::string JoinPath(std::string_view directory, std::string_view entry) {
  std::string path;
  AssignJoinedPath(path, directory, entry);
  return path;
}

void AssignJoinedPath(std::string& path, std::string_view directory, std::string_view entry) {
  path.clear();
  path.reserve(directory.size() + 1 + entry.size());
  path += directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry;
}

}  // namespace qx
