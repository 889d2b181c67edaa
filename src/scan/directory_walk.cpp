#include "scan/directory_walk.h"

#include "base/termination.h"
#include "base/text.h"
#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"

namespace qx {
namespace {

// The blanks after "Now searching" reach column 63 only; a longer earlier path keeps its
// characters beyond both column 63 and the end of the new path.
constexpr int kStatusBlanks = 50;

// The comment is taken as typed, longer than the 70 characters the prompt names or empty;
// an empty one writes nothing, and the dialogue area is cleared either way.
void FileCommentDialogue(Console& console, FileChannels& files, const ListingState& listing) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintLine(screen, listing.currentListingLine);
  PrintLine(screen, "Please enter your comment for this file (70 Characters Max),");
  PrintLine(screen, "Press <ENTER> for none.");
  Text comment = console.LineInput("Comment: ", false);
  if (!comment.empty()) WriteCommentLine(files, comment);
  screen.PlainClear();
}

}  // namespace

void DrawSearchStatusLine(Screen& screen, std::string_view directoryPath) {
  screen.CursorPosition(1, 1);
  PrintStatement(screen).Str("Now searching").Str(Blanks(kStatusBlanks));
  screen.CursorPosition(1, kStatusPathColumn);
  PrintStatement(screen).Str(directoryPath);
}

Text SubdirectoryPath(std::string_view directoryPath, int16_t depth, std::string_view entryName) {
  if (depth == 1) return Concatenate(directoryPath, entryName);
  return Concatenate(Concatenate(directoryPath, "\\"), entryName);
}

void CatalogDirectory(Console& console, FileChannels& files, DriveSession& session,
                      ListingState& listing, std::string_view directoryPath, int16_t depth,
                      std::string_view fileCommentAnswer) {
  // A long walk waits for no key, so a hang-up or a termination would otherwise be seen
  // only after the last directory.
  CheckTerminationSignal();
  Screen& screen = console.GetScreen();
  DrawSearchStatusLine(screen, directoryPath);
  Text listingName = ListingFileName(depth);
  RunCommand(console, session,
             Concatenate(Concatenate(Concatenate("DIR ", directoryPath), " > "), listingName));
  // The channel stays open while the subdirectories are walked, so each level holds one:
  // a tree deeper than the channels allow ends the run at the open that finds none.
  int16_t channel = files.FreeChannel();
  files.OpenForInput(listingName, channel);
  // The path part of the entry lines: the path without its drive letter and colon.
  Text pathPart = MiddlePart(directoryPath, 3, kMaxTextLength);
  for (;;) {
    EntryKind kind = EntryKind::kEnd;
    Text entryName = ReadNextEntry(files, channel, kind, listing);
    if (kind == EntryKind::kEnd) break;
    if (kind == EntryKind::kFile) {
      WriteEntryLine(files, pathPart, listing.currentListingLine);
      if (fileCommentAnswer == "Y") FileCommentDialogue(console, files, listing);
      continue;
    }
    CatalogDirectory(console, files, session, listing,
                     SubdirectoryPath(directoryPath, depth, entryName),
                     static_cast<int16_t>(depth + 1), fileCommentAnswer);
    DrawSearchStatusLine(screen, directoryPath);
  }
  files.CloseChannel(channel);
}

}  // namespace qx
