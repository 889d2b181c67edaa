#include "run/disk_section.h"

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"

namespace qx {
namespace {

// "Disk Number", the number's text, " of " and the title.
Text DiskHeadingText(int16_t diskNumber, std::string_view title) {
  Text text =
      Concatenate(Concatenate(kDiskNumberPrefix, NumberString(diskNumber)), kDiskNumberSeparator);
  return Concatenate(text, title);
}

void WriteHeading(FileChannels& files, std::string_view title) {
  WriteEmptyLine(files);
  WriteCentredLine(files, Concatenate(kTitlePrefix, title));
  WriteEmptyLine(files);
  WriteRuleLine(files);
  WriteRuleLine(files);
  WriteEmptyLine(files);
  WriteCentredLine(files, DiskHeadingText(1, title));
}

// Only "Y", "y" and Enter mean another disk.
bool AskForAnotherDisk(Console& console, std::string_view title) {
  Screen& screen = console.GetScreen();
  screen.PlainClear();
  PrintLine(screen, "");
  PrintStatement(screen)
      .Str("Would you like to Process another disk in catalog ")
      .Str(title)
      .Str("?")
      .End();
  PrintLine(screen, "Press <Y> or <ENTER> for YES, any other key for NO.");
  Text answer = UpperCase(console.SingleKey());
  return answer == "Y" || answer == CharacterOf(13);
}

void WriteDiskBreak(FileChannels& files, int16_t diskNumber, std::string_view title) {
  WriteEmptyLine(files);
  WriteRuleLine(files);
  WriteEmptyLine(files);
  WriteCentredLine(files, DiskHeadingText(diskNumber, title));
}

[[noreturn]] void EndRun(Console& console, FileChannels& files) {
  WriteEmptyLine(files);
  WriteRuleLine(files);
  files.CloseAllFiles();
  console.GetScreen().WholeClear();
  EndProgram();
}

}  // namespace

void OpenDiskSection(Console& console, FileChannels& files, int16_t diskNumber,
                     std::string_view title) {
  if (diskNumber < 1) return;
  if (diskNumber == 1) {
    WriteHeading(files, title);
    return;
  }
  if (!AskForAnotherDisk(console, title)) EndRun(console, files);
  WriteDiskBreak(files, diskNumber, title);
}

}  // namespace qx
