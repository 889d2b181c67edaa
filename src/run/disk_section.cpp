#include "run/disk_section.h"

#include <string>

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/program.h"

namespace qx {

Text DiskHeadingText(int16_t diskNumber, std::string_view title) {
  Text text =
      Concatenate(Concatenate(kDiskNumberPrefix, NumberString(diskNumber)), kDiskNumberSeparator);
  return Concatenate(text, title);
}

namespace {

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

// Entries that could not be read end the run with this status: not 0, since the catalog
// lacks them, and neither 1, 2 nor a failure number, since it is whole otherwise.
constexpr int kUnreadStatus = 3;

// The catalog's end was written with the last disk's section.
[[noreturn]] void EndRun(Console& console, FileChannels& files, int64_t unreadCount) {
  files.CloseAllFiles();
  console.GetScreen().WholeClear();
  if (unreadCount == 0) EndProgram();
  Text message = unreadCount == 1
                     ? Text("1 entry could not be read; the catalog names it.")
                     : Concatenate(std::to_string(unreadCount),
                                   " entries could not be read; the catalog names them.");
  PrintLine(console.GetScreen(), message);
  SayAtEnd(message);
  EndProgram(kUnreadStatus);
}

}  // namespace

void ContinueCatalog(FileChannels& files, int16_t diskNumber, std::string_view title) {
  // The catalog's end, an empty line and the rule, is also how a disk break begins: the
  // break's other two lines make the catalog go on as if the run had never ended.
  WriteEmptyLine(files);
  WriteCentredLine(files, DiskHeadingText(diskNumber, title));
}

void EndDiskSection(FileChannels& files) {
  WriteEmptyLine(files);
  WriteRuleLine(files);
  // The catalog is whole now, and is made durable while the disk's listings are let go of and
  // the user is asked about another disk: the run's end then seldom waits for the disk.
  files.SyncInBackground(FileChannels::kCatalogChannel);
}

void OpenDiskSection(Console& console, FileChannels& files, int16_t diskNumber,
                     std::string_view title, int64_t unreadCount) {
  if (diskNumber < 1) return;
  if (diskNumber == 1) {
    WriteHeading(files, title);
    return;
  }
  if (!AskForAnotherDisk(console, title)) EndRun(console, files, unreadCount);
  // The break begins with the end of the disk before.
  ContinueCatalog(files, diskNumber, title);
}

}  // namespace qx
