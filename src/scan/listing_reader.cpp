#include "scan/listing_reader.h"

#include <string>

#include "platform/builtin_interpreter.h"
#include "qxcmd/listing_line.h"

namespace qx {
namespace {

constexpr std::string_view kListingFileStem = "~~~";

}  // namespace

bool IsListingFileName(std::string_view name) {
  if (!name.starts_with(kListingFileStem) || name.size() <= kListingFileStem.size() + 1 ||
      name[kListingFileStem.size()] != '.') {
    return false;
  }
  std::string_view digits = name.substr(kListingFileStem.size() + 1);
  if (digits.size() > 3 || digits[0] == '0') return false;
  int depth = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    depth = depth * 10 + (c - '0');
  }
  return depth <= kDeepestListing;
}

bool IsScratchFileName(std::string_view name) {
  return IsListingFileName(name) || EqualIgnoringCase(name, kVolumeListingFile);
}

Text ListingFileName(int16_t depth) {
  // The depth's digits as the number's string gives them without its leading blank: made for
  // every folder, in place.
  Text name(kListingFileStem);
  name += '.';
  name += std::to_string(depth);
  return name;
}

Text ReadNextEntry(FileChannels& files, int16_t channel, EntryKind& kind, ListingState& state,
                   const CallSite& site) {
  for (;;) {
    if (!files.ReadLineIfAny(channel, state.currentListingLine)) {
      // An interpreter that was stopped, or an entry that broke off, leaves a listing without
      // its summary: a part that must not be taken for the whole.
      RaiseFailure(UsesBuiltInInterpreter() ? kDiskNotReady : kFileNotFound, site);
    }
    const Text& line = state.currentListingLine;
    // Entry lines, nearly every line read, never begin with a blank; the headings, the summary
    // and the access denied line always do. "." and ".." begin with a full stop: neither names
    // an entry to catalogue or to walk.
    if (IsListedLine(line)) {
      if (line[0] != '.') break;
      continue;
    }
    if (IsSummaryLine(line)) {
      kind = EntryKind::kEnd;
      return Text();
    }
    if (line == kAccessDeniedLine) {
      kind = EntryKind::kAccessDenied;
      return Text();
    }
  }
  const Text& line = state.currentListingLine;
  Text name(ListedNameField(line));
  std::string_view extension = ListedExtensionField(line);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  // Only "<DIR>" gives the directory mark; every other marker (links, devices, mount points)
  // and every size makes a file, which is catalogued and never entered.
  if (HasDirectoryMark(line)) {
    kind = EntryKind::kDirectory;
  } else {
    kind = HasUnreadableMark(line) ? EntryKind::kUnreadable : EntryKind::kFile;
  }
  return name;
}

}  // namespace qx
