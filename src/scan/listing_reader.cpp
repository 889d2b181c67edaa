#include "scan/listing_reader.h"

namespace qx {
namespace {

constexpr std::string_view kListingFileStem = "~~~";

// Heading and summary lines begin with a blank, and "." and ".." with a full stop; neither
// names an entry to catalogue or to walk.
bool IsSkipped(std::string_view line) {
  return line.empty() || line[0] == ' ' || line[0] == '.';
}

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
  return Concatenate(Concatenate(kListingFileStem, "."), RemoveLeadingBlanks(NumberString(depth)));
}

Text ReadNextEntry(FileChannels& files, int16_t channel, EntryKind& kind, ListingState& state) {
  // The end is tested before every read, so an entry on the last line is still returned and
  // the end is reported by the call after it.
  for (;;) {
    if (files.AtEndOfFile(channel) == -1) {
      kind = EntryKind::kEnd;
      return Text();
    }
    state.currentListingLine = files.ReadLine(channel);
    if (!IsSkipped(state.currentListingLine)) break;
  }
  const Text& line = state.currentListingLine;
  Text name = RemoveTrailingBlanks(LeftPart(line, 8));
  Text extension = RemoveTrailingBlanks(MiddlePart(line, 10, 3));
  if (!extension.empty()) name = Concatenate(Concatenate(name, "."), extension);
  // Only "<DIR>" puts "DIR" at positions 15 to 17; every other marker (links, devices, mount
  // points) and every size makes a file, which is catalogued and never entered.
  bool directory = MiddlePart(line, 15, 3) == "DIR";
  kind = directory ? EntryKind::kDirectory : EntryKind::kFile;
  return name;
}

}  // namespace qx
