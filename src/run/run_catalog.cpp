#include "run/run_catalog.h"

#include <array>
#include <memory>

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"
#include "platform/file_backup.h"
#include "run/catalog_run.h"
#include "run/disk_section.h"
#include "scan/directory_walk.h"
#include "scan/listing_reader.h"
#include "scan/volume_label_probe.h"
#include "scan/walk_progress.h"

namespace qx {
namespace {

constexpr int kBannerTop = 16;
constexpr int kDialogueBottom = 14;

// The lines between the banner's two rules, rows 17 to 22.
constexpr std::array<const char*, 6> kBannerLines = {
    "Quindle Catalog version 1.0A",
    "Written and supported by the Quindle Software team",
    "For more quindle utilities - or for any computer need - Please",
    "write to Quindle Software, Customer Service Desk",
    "100 Quindle Row, Suite 4",
    "Anytown, Countyshire  AB1 2CD",
};

// The banner stays on rows 16 to 23 for the whole run; the dialogue scrolls above it.
void DrawBanner(Screen& screen) {
  screen.PlainClear();
  screen.CursorPosition(kBannerTop, 1);
  PrintLine(screen, RepeatCharacter(79, '-'));
  for (size_t i = 0; i < kBannerLines.size(); ++i) {
    screen.CursorPosition(kBannerTop + 1 + static_cast<int>(i), 1);
    PrintCentred(screen, kBannerLines[i]);
  }
  screen.CursorPosition(kBannerTop + 7, 1);
  PrintLine(screen, RepeatCharacter(79, '-'));
  screen.SetTextWindow(1, kDialogueBottom);
}

// Only the lower-case letters are taken; every other key shows the question again.
void AskDrive(Console& console, CatalogRun& run) {
  Screen& screen = console.GetScreen();
  for (;;) {
    screen.PlainClear();
    PrintLine(screen, "");
    PrintLine(screen, "Press the letter of the drive you would like to use for catalogging.");
    PrintLine(screen, "(for example press A B C etc).");
    Text key = console.SingleKey();
    run.driveLetter = UpperCase(key);
    screen.PlainClear();
    int code = CodeOfFirst(key);
    if (code >= 'a' && code <= 'z') break;
  }
  run.driveRoot = Concatenate(run.driveLetter, ":\\");
}

// Asks one of the two comment questions; the answer is the key pressed, upper-cased.
Text AskCommentQuestion(Console& console, const char* subject, const char* plural) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintLine(screen, "Press the letter Y now if you would like to add comments to each");
  PrintLine(screen,
            Concatenate(subject, " as it is processed.  Press any other key to continue without"));
  PrintLine(screen, Concatenate(Concatenate("adding comments to your ", plural), "."));
  Text answer = UpperCase(console.SingleKey());
  screen.PlainClear();
  return answer;
}

// The title is typed over a guide of 40 hyphens; an empty line gives the default title.
Text AskTitle(Console& console) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintLine(screen, "Please give your catalog a title, so that you can identify it later.");
  PrintLine(screen, "For example, you could use C Drive, Box A, 360K floppies, etc.");
  PrintLine(screen, "");
  screen.CursorPosition(4, 35);
  PrintLine(screen, RepeatCharacter(40, '-'));
  screen.CursorPosition(4, 1);
  Text title = console.LineInput("Enter a title for your catalog... ", false);
  if (title.empty()) title = kUntitledCatalog;
  screen.PlainClear();
  return title;
}

// Asks for the disk and waits for any key; a key typed ahead starts the disk at once.
void PromptForDisk(Console& console, const CatalogRun& run) {
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintStatement(screen)
      .Str("Please insert Disk")
      .Num(run.diskNumber)
      .Str("into Drive ")
      .Str(run.driveLetter)
      .Str(" now.")
      .End();
  PrintStatement(screen)
      .Str("Press any key to begin processing of Disk")
      .Num(run.diskNumber)
      .Str("...")
      .End();
  PrintLine(screen, "");
  while (console.KeyPoll().empty()) {
  }
  screen.PlainClear();
}

// What the previous catalog is judged by: it is kept when it holds at least one whole disk,
// and it may replace only a catalog at the backup's name.
BackupRules CatalogBackupRules() {
  auto rules = std::make_shared<int>(0);
  return BackupRules{.mayBeReplaced = BeginsAsCatalog,
                     .showsWorth = [rules](std::string_view line) {
                       return IsRuleLine(line) && ++*rules == kRulesOfAWholeDisk;
                     }};
}

// Whichever way the run ends, no listing file stays behind in the working directory: the walk
// deletes them after each disk, and this removes what a run that ended early left.
class ScratchFileCleanup {
 public:
  ScratchFileCleanup() = default;
  ~ScratchFileCleanup() { RemoveScratchFiles(IsScratchFileName); }
  ScratchFileCleanup(const ScratchFileCleanup&) = delete;
  ScratchFileCleanup& operator=(const ScratchFileCleanup&) = delete;
};

}  // namespace

void RunCatalog(Console& console, FileChannels& files) {
  CatalogRun run;
  DrawBanner(console.GetScreen());
  AskDrive(console, run);
  run.fileCommentAnswer = AskCommentQuestion(console, "file", "files");
  run.diskCommentAnswer = AskCommentQuestion(console, "DISK", "DISKS");
  run.title = AskTitle(console);
  // The new catalog replaces the old one, which is kept as the backup rather than emptied, so
  // that a run which goes wrong never costs the disks catalogued before.
  // The folder stays locked for the whole run, so that a second run there fails at once
  // instead of taking the name between the rename and the open.
  // The name is looked up once: in a crowded working folder, looking for another spelling of
  // it means reading the whole folder, and the open takes the very entry the backup prepared.
  const ResolvedName catalog = ResolveName(kCatalogFileName, false);
  UniqueFd folderLock = KeepPreviousVersion(catalog, kCatalogBackupName, CatalogBackupRules());
  ScratchFileCleanup cleanup;
  files.OpenForOutput(catalog, FileChannels::kCatalogChannel);
  run.diskNumber = 1;
  ListingState listing;
  // The drive is looked up and its volume recorded once for each disk; all of a disk's
  // listings are of that volume.
  DriveSession session;
  for (;;) {
    OpenDiskSection(console, files, run.diskNumber, run.title, listing.unreadCount);
    PromptForDisk(console, run);
    // Shown at once: finding the drive and its label may take seconds on a slow stick.
    WalkProgress progress(console, run.diskNumber);
    session.StartDisk();
    ProbeVolumeLabel(console, files, session, run.driveLetter, run.diskCommentAnswer);
    CatalogDirectory(console, files, session, listing, run.driveRoot, 1, run.fileCommentAnswer,
                     progress);
    session.EndDisk();
    // The end line stays under the banner while the user is asked about another disk.
    progress.Finish();
    DeleteScratchFiles(files, IsListingFileName);
    console.GetScreen().PlainClear();
    run.diskNumber = static_cast<int16_t>(run.diskNumber + 1);
  }
}

}  // namespace qx
