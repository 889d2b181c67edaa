#include "run/run_catalog.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_lines.h"
#include "console/print_statement.h"
#include "platform/commands.h"
#include "platform/file_backup.h"
#include "platform/not_ready_answer.h"
#include "platform/program.h"
#include "qxcmd/directory_reader.h"
#include "run/catalog_continuation.h"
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

// The disks of the run by their volumes' identities: the number each was catalogued as.
using KnownDisks = std::map<std::string, int16_t>;

// Whether the disk in the drive is to be catalogued, after `session` has started it: a volume
// that the run has catalogued before is asked about (in batch use it is taken, as any other);
// No lets the disk go, so that another can be inserted.
bool TakeDisk(Console& console, DriveSession& session, const CatalogRun& run,
              const KnownDisks& known) {
  if (known.empty() || !AnswersComeFromTheUser()) return true;
  DriveRoot drive;
  try {
    session.Commands().CheckDisk(run.driveLetter[0], drive);
  } catch (const TooManyOpenFiles&) {
    RaiseFailure(kTooManyFiles);
  }
  const std::optional<DiskIdentity>& identity = session.Commands().DiskIdentityFound();
  if (!identity) return true;
  const auto found = known.find(identity->key);
  if (found == known.end()) return true;
  Screen& screen = console.GetScreen();
  PrintLine(screen, "");
  PrintStatement(screen)
      .Str("This disk is already Disk")
      .Str(NumberString(found->second))
      .Str(kDiskNumberSeparator)
      .Str(run.title)
      .Str(".")
      .End();
  PrintLine(screen, "Press <Y> to catalog it again, any other key to insert another disk.");
  const Text answer = UpperCase(console.SingleKey());
  screen.PlainClear();
  if (answer == "Y") return true;
  session.EndDisk();
  return false;
}

// The disk loop: disk after disk from run.diskNumber, whose section is already open when
// `sectionOpen`; it ends only through a RunEnding.
[[noreturn]] void CatalogDisks(Console& console, FileChannels& files, CatalogRun& run,
                               bool sectionOpen) {
  ListingState listing;
  // The drive is looked up and its volume recorded once for each disk; all of a disk's
  // listings are of that volume.
  DriveSession session;
  KnownDisks known;
  for (;;) {
    if (!sectionOpen)
      OpenDiskSection(console, files, run.diskNumber, run.title, listing.unreadCount);
    sectionOpen = false;
    std::optional<WalkProgress> progress;
    do {
      PromptForDisk(console, run);
      // Shown at once: finding the drive and its label may take seconds on a slow stick.
      progress.emplace(console, run.diskNumber);
      session.StartDisk();
    } while (!TakeDisk(console, session, run, known));
    ProbeVolumeLabel(console, files, session, run.driveLetter, run.diskCommentAnswer);
    CatalogDirectory(console, files, session, listing, run.driveRoot, 1, run.fileCommentAnswer,
                     *progress);
    EndDiskSection(files);
    if (const std::optional<DiskIdentity>& identity = session.Commands().DiskIdentityFound())
      known.emplace(identity->key, run.diskNumber);
    session.EndDisk();
    // The end line stays under the banner while the user is asked about another disk.
    progress->Finish();
    DeleteScratchFiles(files, IsListingFileName);
    console.GetScreen().PlainClear();
    run.diskNumber = static_cast<int16_t>(run.diskNumber + 1);
  }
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
  CatalogDisks(console, files, run, false);
}

void AddToCatalog(Console& console, FileChannels& files) {
  const ResolvedName catalog = ResolveName(kCatalogFileName, false);
  const std::string_view name = catalog.exists ? catalog.entry : kCatalogFileName;
  const CatalogCheck check = CheckCatalogToContinue(catalog);
  if (!check.catalog) {
    SayAtEnd(RefusalMessage(name, check.fault));
    EndProgram(kNotAWholeCatalogStatus);
  }
  CatalogRun run;
  run.title = check.catalog->title;
  DrawBanner(console.GetScreen());
  AskDrive(console, run);
  run.fileCommentAnswer = AskCommentQuestion(console, "file", "files");
  run.diskCommentAnswer = AskCommentQuestion(console, "DISK", "DISKS");
  // The catalog is written on where it ends and never rewritten: a run that breaks off leaves
  // every disk it held before in it, and the backup is a whole copy of it made beforehand.
  BackupRules rules = CatalogBackupRules();
  rules.keepsTheFile = true;
  UniqueFd folderLock = KeepPreviousVersion(catalog, kCatalogBackupName, rules);
  ScratchFileCleanup cleanup;
  files.OpenForAppend(catalog, FileChannels::kCatalogChannel);
  // Another run may have replaced the catalog while the questions were answered.
  if (!StillTheCheckedFile(*check.catalog, catalog)) {
    SayAtEnd(RefusalMessage(name, "it was changed while the questions were answered"));
    EndProgram(kNotAWholeCatalogStatus);
  }
  run.diskNumber = static_cast<int16_t>(check.catalog->lastDisk + 1);
  ContinueCatalog(files, run.diskNumber, run.title);
  CatalogDisks(console, files, run, true);
}

}  // namespace qx
