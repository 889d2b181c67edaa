#include "scan/volume_label_probe.h"

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"
#include "scan/listing_reader.h"

namespace qx {
namespace {

constexpr std::string_view kVolumeLineMark = "Volume in drive";

// The label text of a volume label line: "has" at positions 20 to 22 says there is none;
// otherwise the label runs from position 23, which may leave it empty.
Text LabelTextOf(std::string_view line) {
  if (MiddlePart(line, 20, 3) == "has") return Text(kNoLabelText);
  return Concatenate("Disk is labeled: ",
                     RemoveTrailingBlanks(MiddlePart(line, 23, kMaxTextLength)));
}

// The comment is taken as typed, empty or longer than the 60 characters the prompt names.
void DiskCommentDialogue(Console& console, FileChannels& files) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintLine(screen, "Please enter a comment/description for this disk (60 chars max)...");
  PrintLine(screen, "");
  Text comment = console.LineInput("", true);
  WriteCentredLine(files, Concatenate("Disk Comment: ", comment));
  WriteEmptyLine(files);
}

}  // namespace

Text SearchVolumeLabel(FileChannels& files, int16_t channel) {
  for (;;) {
    Text line = files.ReadLine(channel);
    if (Find(line, kVolumeLineMark) > 0) return LabelTextOf(line);
    if (files.AtEndOfFile(channel) == -1) return Text(kNoLabelText);
  }
}

void ProbeVolumeLabel(Console& console, FileChannels& files, DriveSession& session,
                      std::string_view driveLetter, std::string_view diskCommentAnswer) {
  Text command =
      Concatenate(Concatenate(Concatenate("DIR ", driveLetter), ":\\ > "), kVolumeListingFile);
  RunCommand(console, session, command);
  int16_t channel = files.FreeChannel();
  files.OpenForInput(kVolumeListingFileUpper, channel);
  Text labelText = SearchVolumeLabel(files, channel);
  WriteCentredLine(files, labelText);
  WriteEmptyLine(files);
  files.CloseChannel(channel);
  DeleteMatching(files, kVolumeListingFileUpper);
  if (diskCommentAnswer == "Y") DiskCommentDialogue(console, files);
  console.GetScreen().PlainClear();
}

}  // namespace qx
