#include "scan/volume_label_probe.h"

#include <optional>

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"
#include "qxcmd/code_page.h"
#include "qxcmd/listing_line.h"
#include "scan/listing_reader.h"

namespace qx {
namespace {

// The label text of a volume label line, which may name an empty label.
Text LabelTextOf(std::string_view line) {
  std::optional<std::string_view> label = VolumeLabelOf(line);
  if (!label) return Text(kNoLabelText);
  // The catalog is UTF-8; a label in the bytes of a disk's code page is taken as code page 437.
  return Concatenate(kLabelPrefix, AsUtf8(*label));
}

// The comment is taken as typed, empty or longer than the 60 characters the prompt names.
void DiskCommentDialogue(Console& console, FileChannels& files) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintLine(screen, "Please enter a comment/description for this disk (60 chars max)...");
  PrintLine(screen, "");
  Text comment = console.LineInput("", true);
  WriteCentredLine(files, Concatenate(kDiskCommentPrefix, comment));
  WriteEmptyLine(files);
}

}  // namespace

Text SearchVolumeLabel(FileChannels& files, int16_t channel) {
  for (;;) {
    Text line = files.ReadLine(channel);
    if (IsVolumeLine(line)) return LabelTextOf(line);
    if (files.AtEndOfFile(channel) == -1) return Text(kNoLabelText);
  }
}

void ProbeVolumeLabel(Console& console, FileChannels& files, DriveSession& session,
                      std::string_view driveLetter, std::string_view diskCommentAnswer) {
  Text command =
      Concatenate(Concatenate(Concatenate("DIR ", driveLetter), ":\\ > "), kVolumeListingFile);
  RunCommand(console, files, session, command);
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
