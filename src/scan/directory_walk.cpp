#include "scan/directory_walk.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <initializer_list>

#include "base/is_terminal.h"
#include "base/termination.h"
#include "base/text.h"
#include "base/write_all.h"
#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"
#include "qxcmd/directory_reader.h"

namespace qx {
namespace {

// The blanks after "Now searching" reach column 63 only; a longer earlier path keeps its
// characters beyond both column 63 and the end of the new path.
constexpr int kStatusBlanks = 50;

// The row of the dialogue area where an entry that could not be read is named.
constexpr int kUnreadRow = 3;
constexpr int kUnreadRowWidth = 79;

// The comment is taken as typed, longer than the 70 characters the prompt names or empty;
// an empty one writes nothing, and the dialogue area is cleared either way.
// Kept out of line, as the other rare paths of a folder are: every level of a deep walk holds
// its frame, and a smaller one touches fewer fresh pages of the stack.
[[gnu::noinline]] void FileCommentDialogue(Console& console, FileChannels& files,
                                           const ListingState& listing) {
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

namespace {

// Whether the status line shows `directoryPath` on its row alone: the path fits after the
// words, and holds no control code that would move the cursor.
bool StatusPathFitsItsRow(std::string_view directoryPath) {
  return directoryPath.size() <= Screen::kColumns + 1 - static_cast<size_t>(kStatusPathColumn) &&
         std::none_of(directoryPath.begin(), directoryPath.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 32; });
}

}  // namespace

void DrawSearchStatusLine(Screen& screen, std::string_view directoryPath) {
  screen.CursorPosition(1, 1);
  // The line is drawn twice for every directory: its words and blanks are made once, as one
  // item, which fits on the row from column 1 as the two would.
  static const Text heading = Concatenate("Now searching", Blanks(kStatusBlanks));
  // A path that fits on the row after the words, and moves nothing as a control code would, is
  // drawn with them as one item: the words, the path, and the blanks after it up to where the
  // words' blanks end, leaving the cursor after the path as the two items do.
  const auto pathColumn = static_cast<size_t>(kStatusPathColumn);
  if (StatusPathFitsItsRow(directoryPath)) {
    std::array<char, Screen::kColumns> line;
    std::memcpy(line.data(), heading.data(), pathColumn - 1);
    std::memcpy(line.data() + pathColumn - 1, directoryPath.data(), directoryPath.size());
    const size_t pathEnd = pathColumn - 1 + directoryPath.size();
    const size_t lineEnd = std::max(pathEnd, heading.size());
    if (pathEnd < lineEnd) std::memset(line.data() + pathEnd, ' ', lineEnd - pathEnd);
    PrintStatement(screen).Str(std::string_view(line.data(), lineEnd));
    if (lineEnd > pathEnd) screen.CursorPosition(1, static_cast<int>(pathEnd) + 1);
    return;
  }
  PrintStatement(screen).Str(heading);
  screen.CursorPosition(1, kStatusPathColumn);
  PrintStatement(screen).Str(directoryPath);
}

namespace {

// Puts the parts joined into `joined`, in the room it has, as Concatenate joins them two at a
// time: beyond the string limit, failure 5. Every folder joins its path and its command so.
void AssignJoined(Text& joined, std::initializer_list<std::string_view> parts,
                  const CallSite& site) {
  size_t length = 0;
  for (std::string_view part : parts)
    length += part.size();
  if (length > static_cast<size_t>(kMaxTextLength)) RaiseFailure(kIllegalFunctionCall, site);
  joined.clear();
  joined.reserve(length);
  for (std::string_view part : parts)
    joined += part;
}

// Puts the path of the subdirectory entryName of directoryPath into `path`, as
// SubdirectoryPath makes it.
void AssignSubdirectoryPath(Text& path, std::string_view directoryPath, int16_t depth,
                            std::string_view entryName, const CallSite& site) {
  if (depth == 1) return AssignJoined(path, {directoryPath, entryName}, site);
  AssignJoined(path, {directoryPath, "\\", entryName}, site);
}

}  // namespace

Text SubdirectoryPath(std::string_view directoryPath, int16_t depth, std::string_view entryName,
                      const CallSite& site) {
  Text path;
  AssignSubdirectoryPath(path, directoryPath, depth, entryName, site);
  return path;
}

namespace {

// The path part of a directory's entry lines: its path without the drive letter and colon.
std::string_view PathPartOf(std::string_view directoryPath) {
  constexpr size_t kDriveColumns = 2;
  if (directoryPath.size() <= kDriveColumns) return {};
  return directoryPath.substr(kDriveColumns, static_cast<size_t>(kMaxTextLength));
}

// What the walk knows of the directory it enters: its entry line in its parent's listing, and
// the path part that line is catalogued under.
struct FolderEntry {
  std::string_view pathPart;     // held by the parent's level, which outlives the child's
  std::string_view listingLine;  // held for the walk at the parent's depth, as the paths are
};

// What every level of one walk shares besides the listing state.
struct WalkContext {
  std::string_view fileCommentAnswer;
  WalkProgress& progress;
  // The paths of the directories being walked below the first, by depth: each folder's path is
  // made in the room of the last one at its depth, which stays in place while deeper ones come.
  std::deque<Text>& paths;
  // The entry lines of those directories in their parents' listings, kept alike.
  std::deque<Text>& entryLines;
};

// Says that `path` could not be read: on the dialogue area's third row and, where nothing is
// drawn, on standard error; the run counts it.
[[gnu::noinline]] void ReportUnread(Console& console, ListingState& listing,
                                    std::string_view path) {
  ++listing.unreadCount;
  Text message =
      Concatenate(Concatenate(Concatenate("Could not read ", path), ": "), kAccessDeniedReason);
  Screen& screen = console.GetScreen();
  screen.CursorPosition(kUnreadRow, 1);
  // The row is cleared to its end, so a longer name met before leaves nothing behind.
  const int rest = kUnreadRowWidth - static_cast<int>(message.size());
  PrintStatement(screen).Str(message).Str(Blanks(rest > 0 ? rest : 0));
  if (!IsTerminal(STDOUT_FILENO)) WriteAll(STDERR_FILENO, Concatenate(message, "\n"));
}

// Says that the entry entryName of directoryPath could not be read, in the catalog and as
// ReportUnread does.
[[gnu::noinline]] void ReportUnreadEntry(Console& console, FileChannels& files,
                                         ListingState& listing, std::string_view directoryPath,
                                         int16_t depth, std::string_view entryName) {
  WriteReasonLine(files, kAccessDeniedReason);
  ReportUnread(console, listing, SubdirectoryPath(directoryPath, depth, entryName));
}

// The status line's drawing of a folder's path after one of its subfolders. Before another
// subfolder it is owed only: the next path begins with this one and covers every cell of it,
// and nothing shows the screen in between unless the progress row is due. Anything else pays
// it first, a failure too.
class OwedStatus {
 public:
  OwedStatus(Screen& screen, std::string_view directoryPath)
      : screen_(screen), directoryPath_(directoryPath) {}
  // The subfolder is done: the folder's path is owed, or drawn at once when it takes more than
  // its row, which may have scrolled the screen.
  void AfterSubfolder() {
    owed_ = true;
    if (!StatusPathFitsItsRow(directoryPath_)) Pay();
  }
  // Draws the folder's path if it is owed.
  void Pay() {
    if (owed_) DrawSearchStatusLine(screen_, directoryPath_);
    owed_ = false;
  }

 private:
  Screen& screen_;
  std::string_view directoryPath_;
  bool owed_ = false;
};

void WalkDirectory(Console& console, FileChannels& files, DriveSession& session,
                   ListingState& listing, std::string_view directoryPath, int16_t depth,
                   const WalkContext& walk, const FolderEntry& folder);

// The steps of a level that end before its subfolders are walked, and the rare ones, stay out
// of line, in frames of their own: every level of a deep walk holds the frame of the walk's loop
// while the levels below it are walked, and smaller ones touch fewer fresh pages of the stack.

// Lists `directoryPath` into its level's listing and opens that on a free channel, which
// stays open while the subdirectories are walked, so each level holds one: a tree deeper than
// the channels allow ends the run at the open that finds none.
[[gnu::noinline]] int16_t OpenListingOf(Console& console, FileChannels& files,
                                        DriveSession& session, std::string_view directoryPath,
                                        int16_t depth) {
  // A long walk waits for no key, so a hang-up or a termination would otherwise be seen
  // only after the last directory.
  CheckTerminationSignal();
  DrawSearchStatusLine(console.GetScreen(), directoryPath);
  Text listingName = ListingFileName(depth);
  // The command is done with once it has run: one text holds that of every folder in turn.
  static Text command;
  AssignJoined(command, {"DIR ", directoryPath, " > ", listingName}, CallSite::current());
  RunCommand(console, files, session, command);
  int16_t channel = files.FreeChannel();
  files.OpenForInput(listingName, channel);
  return channel;
}

// Catalogues the file just read from the listing, of the kind `kind`.
void TakeFile(Console& console, FileChannels& files, ListingState& listing,
              std::string_view directoryPath, int16_t depth, const WalkContext& walk,
              std::string_view pathPart, EntryKind kind, std::string_view entryName) {
  WriteEntryLine(files, pathPart, listing.currentListingLine);
  walk.progress.CountFile(listing.currentListingLine);
  if (kind == EntryKind::kUnreadable)
    ReportUnreadEntry(console, files, listing, directoryPath, depth, entryName);
  if (walk.fileCommentAnswer == "Y") FileCommentDialogue(console, files, listing);
}

// Catalogues the folder's own line with the reason it may not be read.
[[gnu::noinline]] void TakeRefusedFolder(Console& console, FileChannels& files,
                                         ListingState& listing, std::string_view directoryPath,
                                         const FolderEntry& folder) {
  // The folder keeps its own line, under its parent's path, with the reason after it.
  WriteEntryLine(files, folder.pathPart, folder.listingLine);
  WriteReasonLine(files, kAccessDeniedReason);
  ReportUnread(console, listing, directoryPath);
}

// Counts the subfolder just read from the listing and makes its path and entry line, in the
// room kept for them at this depth, which stays in place while deeper ones come.
[[gnu::noinline]] FolderEntry TakeSubfolder(const ListingState& listing,
                                            std::string_view directoryPath, int16_t depth,
                                            const WalkContext& walk, std::string_view pathPart,
                                            std::string_view entryName, OwedStatus& status) {
  walk.progress.CountFolder([&status] { status.Pay(); });
  if (walk.paths.size() < static_cast<size_t>(depth)) {
    walk.paths.resize(depth);
    walk.entryLines.resize(depth);
  }
  AssignSubdirectoryPath(walk.paths[depth - 1], directoryPath, depth, entryName,
                         CallSite::current());
  Text& childLine = walk.entryLines[depth - 1];
  childLine.assign(listing.currentListingLine);
  return FolderEntry{pathPart, childLine};
}

// The entries of the listing of `directoryPath` open on `channel`, as WalkDirectory takes
// them, `pathPart` its entry lines' path part.
void WalkEntries(Console& console, FileChannels& files, DriveSession& session,
                 ListingState& listing, std::string_view directoryPath, int16_t depth,
                 const WalkContext& walk, const FolderEntry& folder, int16_t channel,
                 std::string_view pathPart, OwedStatus& status) {
  for (;;) {
    EntryKind kind = EntryKind::kEnd;
    Text entryName = ReadNextEntry(files, channel, kind, listing);
    if (kind != EntryKind::kDirectory) status.Pay();
    if (kind == EntryKind::kEnd) break;
    if (kind == EntryKind::kAccessDenied) {
      TakeRefusedFolder(console, files, listing, directoryPath, folder);
    } else if (kind != EntryKind::kDirectory) {
      TakeFile(console, files, listing, directoryPath, depth, walk, pathPart, kind, entryName);
    } else {
      const FolderEntry child =
          TakeSubfolder(listing, directoryPath, depth, walk, pathPart, entryName, status);
      WalkDirectory(console, files, session, listing, walk.paths[depth - 1],
                    static_cast<int16_t>(depth + 1), walk, child);
      status.AfterSubfolder();
    }
  }
}

// Catalogues one directory, as CatalogDirectory does; `folder` is written with the reason line
// when the directory itself may not be read.
void WalkDirectory(Console& console, FileChannels& files, DriveSession& session,
                   ListingState& listing, std::string_view directoryPath, int16_t depth,
                   const WalkContext& walk, const FolderEntry& folder) {
  const int16_t channel = OpenListingOf(console, files, session, directoryPath, depth);
  // The path part of the entry lines: the path without its drive letter and colon, seen in
  // the path, which stays in place while this level lasts.
  const std::string_view pathPart = PathPartOf(directoryPath);
  OwedStatus status(console.GetScreen(), directoryPath);
  try {
    WalkEntries(console, files, session, listing, directoryPath, depth, walk, folder, channel,
                pathPart, status);
  } catch (...) {
    status.Pay();
    throw;
  }
  files.CloseChannel(channel);
}

}  // namespace

void CatalogDirectory(Console& console, FileChannels& files, DriveSession& session,
                      ListingState& listing, std::string_view directoryPath, int16_t depth,
                      std::string_view fileCommentAnswer, WalkProgress& progress) {
  // A root that may not be read has no line in any listing; it is catalogued as "." under
  // its own path.
  ListedEntry dot;
  dot.shortName = ".";
  dot.kind = ListedKind::kDirectory;
  Text rootLine;
  AppendEntryColumns(rootLine, dot.shortName, dot);
  const FolderEntry root{PathPartOf(directoryPath), rootLine};
  std::deque<Text> paths;
  std::deque<Text> entryLines;
  const WalkContext walk{fileCommentAnswer, progress, paths, entryLines};
  WalkDirectory(console, files, session, listing, directoryPath, depth, walk, root);
}

}  // namespace qx
