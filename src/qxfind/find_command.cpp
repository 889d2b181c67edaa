#include "qxfind/find_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/is_terminal.h"
#include "base/standard_options.h"
#include "base/write_all.h"
#include "qxfind/catalog_list.h"
#include "qxfind/catalog_reader.h"
#include "qxfind/disk_list.h"
#include "qxfind/entry_filter.h"
#include "qxfind/entry_format.h"
#include "qxfind/find_options.h"
#include "qxfind/name_pattern.h"
#include "qxfind/record_format.h"

namespace qx {
namespace {

// Every line within 80 columns, so that it reads whole on the smallest terminal.
constexpr std::string_view kHelp =
    "Usage: qxfind PATTERN [CATALOG...]\n"
    "       qxfind --tsv | --json | --csv [--name PATTERN] [CATALOG...]\n"
    "       qxfind --unread [--tsv | --json | --csv] [CATALOG...]\n"
    "       qxfind --disks [--tsv | --json | --csv] [CATALOG...]\n"
    "       qxfind -h | --help | --version\n"
    "\n"
    "Finds files in catalogs written by qxcat and says which disk each one is on.\n"
    "PATTERN is matched, upper and lower case alike, against each file's name and\n"
    "real path, its short path (\\DIR\\NAME.EXT) and its comment: as a part of any of\n"
    "them or, when it holds * or ?, as a wildcard for the whole of one of them.\n"
    "Without CATALOG, the catalogs are those QXFIND_CATALOGS names (files or\n"
    "folders, colon-separated), else ./Catalog.txt; a folder stands for its\n"
    "Catalog*.txt files.\n"
    "\n"
    "Filters, for all but --disks (each must pass):\n"
    "  --size [+|-]N[c|k|M|G]  more than (+), less than (-) or, rounded up to the\n"
    "                          unit, exactly N bytes (c), KiB, MiB or GiB\n"
    "  --newer DATE            changed at DATE or later (YYYY-MM-DD [HH:MM])\n"
    "  --older DATE            changed before DATE\n"
    "  --name PATTERN          the files PATTERN finds\n"
    "\n"
    "  --tsv     every file as tab-separated values, with a header row\n"
    "  --json    every file as JSON Lines, one object per file\n"
    "  --csv     every file as CSV (RFC 4180), with a header row\n"
    "  --unread  every entry and folder that could not be read when catalogued\n"
    "  --disks   every disk: title, number, label, files, bytes, comment\n"
    "\n"
    "Exit status: 0 when a file was found, 1 when none was, 2 after an error.\n"
    "See qxfind(1) for the output, the wildcards and the catalog's layout.\n";

constexpr std::string_view kShortUsage =
    "Usage: qxfind PATTERN [CATALOG...]\n"
    "       qxfind --tsv | --json | --csv | --unread | --disks [CATALOG...]\n"
    "       qxfind --help | --version\n";

void Complain(std::string_view text) {
  WriteAll(STDERR_FILENO, std::string("qxfind: ").append(text).append("\n"));
}

// Standard output, written in large pieces; once a write fails nothing more is tried.
class Output {
 public:
  // The text still to be written; callers append to it.
  std::string& Buffer() { return buffer_; }

  // Writes out the buffer when it has grown past a block.
  void MaybeFlush() {
    if (buffer_.size() >= kBlock) Flush();
  }

  // Writes out what is buffered; false once any write has failed.
  bool Flush() {
    if (ok_ && !buffer_.empty()) ok_ = WriteAll(STDOUT_FILENO, buffer_) == 0;
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kBlock = 1 << 16;
  std::string buffer_;
  bool ok_ = true;
};

// The message on how a reading ended, without the catalog's name; empty for a whole catalog.
std::string EndingMessage(const CatalogReading& reading) {
  std::string line = ", line " + std::to_string(reading.lineNumber) + ": ";
  switch (reading.ending) {
    case CatalogEnding::kWhole:
      return {};
    case CatalogEnding::kCutInLine:
      return line + "the catalog was cut off here, in the middle of this line";
    case CatalogEnding::kCutBeforeEnd:
      return line + "the catalog was cut off here: its end rule is missing";
    case CatalogEnding::kNotACatalog:
      return line + "not a catalog: expected " + reading.expected;
    case CatalogEnding::kLineTooLong:
      return line + "not a catalog: a line longer than " + std::to_string(kMaxCatalogLine) +
             " bytes";
    case CatalogEnding::kReadError:
      if (reading.lineNumber == 1) return std::string(": ") + std::strerror(reading.readError);
      return line + std::strerror(reading.readError);
  }
  return {};
}

// One run over its catalogs: what is selected, how it is written, and how much was shown.
class FindRun {
 public:
  FindRun(const FindRequest& request, bool terminal)
      : request_(request),
        terminal_(terminal),
        hitLines_(terminal ? HitLineFor::kTerminal : HitLineFor::kFile) {
    if (request.pattern) pattern_.emplace(*request.pattern);
  }

  // Writes the header row of the form, if it has one.
  void Begin();

  // Reads one catalog and writes what it holds; false after an error, which is reported. A
  // catalog cut off by a failed run is said to be so, but it is no error: its files are real.
  bool Read(const std::string& path);

  // Writes what waits for the end (the disks' table); false when the output failed.
  bool End();

  // Whether anything was shown.
  bool ShowedAny() const { return shown_ > 0; }

 private:
  void VisitEntry(const std::string& path, const CatalogEntry& entry);
  void VisitDisk(const std::string& path, const CatalogDisk& disk);

  const FindRequest& request_;
  const bool terminal_;
  const HitLineFor hitLines_;
  std::optional<NamePattern> pattern_;
  Output out_;
  size_t shown_ = 0;
  std::string scratch_;  // room for a short path or a short name
  DiskSummary disk_;     // the totals of the disk being read
  DiskTable table_;
};

void FindRun::Begin() {
  const bool disks = request_.mode == FindMode::kDisks;
  if (request_.form == OutputForm::kTsv) {
    out_.Buffer().append(disks ? kTsvDiskHeader : kTsvHeader);
  } else if (request_.form == OutputForm::kCsv) {
    std::string room;
    if (disks) {
      std::string bytes;
      AppendCsvHeader(out_.Buffer(), DiskRecord(disk_, room, bytes));
    } else {
      AppendCsvHeader(out_.Buffer(), EntryRecord("", CatalogEntry(), room));
    }
  }
}

void FindRun::VisitEntry(const std::string& path, const CatalogEntry& entry) {
  if (request_.mode == FindMode::kDisks) {
    ++disk_.files;
    const uint64_t size = EntrySize(entry).value_or(0);
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    disk_.bytes = disk_.bytes > most - size ? most : disk_.bytes + size;
    return;
  }
  if (request_.mode == FindMode::kUnread && entry.reason.empty()) return;
  if (!request_.filters.Pass(entry)) return;
  if (pattern_ && !PatternFindsEntry(*pattern_, entry, scratch_)) return;
  std::string& out = out_.Buffer();
  switch (request_.form) {
    case OutputForm::kLines:
      AppendHitLine(out, entry, hitLines_);
      break;
    case OutputForm::kTsv:
      AppendTsvRow(out, path, entry);
      break;
    case OutputForm::kJson:
      AppendJsonRecord(out, EntryRecord(path, entry, scratch_));
      break;
    case OutputForm::kCsv:
      AppendCsvRecord(out, EntryRecord(path, entry, scratch_), terminal_);
      break;
  }
  ++shown_;
  out_.MaybeFlush();
}

void FindRun::VisitDisk(const std::string& path, const CatalogDisk& disk) {
  disk_.Take(path, disk);
  std::string& out = out_.Buffer();
  std::string files;
  std::string bytes;
  switch (request_.form) {
    case OutputForm::kLines:
      table_.Add(disk_);
      break;
    case OutputForm::kTsv:
      AppendTsvDiskRow(out, disk_);
      break;
    case OutputForm::kJson:
      AppendJsonRecord(out, DiskRecord(disk_, files, bytes));
      break;
    case OutputForm::kCsv:
      AppendCsvRecord(out, DiskRecord(disk_, files, bytes), terminal_);
      break;
  }
  disk_.files = 0;
  disk_.bytes = 0;
  ++shown_;
  out_.MaybeFlush();
}

bool FindRun::Read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Complain(path + ": " + std::strerror(errno));
    return false;
  }
  disk_.files = 0;
  disk_.bytes = 0;
  // Only a reading for a pattern may pass over the entries that cannot match.
  const std::string_view clue = pattern_ ? pattern_->Clue() : std::string_view();
  const bool otherBytes = !pattern_ || pattern_->ClueFromOtherCharacters();
  DiskVisitor visitDisk;
  if (request_.mode == FindMode::kDisks)
    visitDisk = [&](const CatalogDisk& disk) { VisitDisk(path, disk); };
  CatalogReading reading = ReadCatalogFile(
      fd, [&](const CatalogEntry& entry) { VisitEntry(path, entry); }, clue, otherBytes, visitDisk);
  ::close(fd);
  if (reading.ending == CatalogEnding::kWhole) return true;
  // What was found comes before what is said about it.
  out_.Flush();
  Complain(path + EndingMessage(reading));
  return reading.ending == CatalogEnding::kCutInLine ||
         reading.ending == CatalogEnding::kCutBeforeEnd;
}

bool FindRun::End() {
  if (request_.mode == FindMode::kDisks && request_.form == OutputForm::kLines && shown_ > 0)
    table_.Append(out_.Buffer(), hitLines_);
  return out_.Flush();
}

int UsageError(std::string_view problem) {
  Complain(problem);
  WriteAll(STDERR_FILENO, kShortUsage);
  return 2;
}

}  // namespace

int RunFind(int argc, const char* const* argv) {
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, {"qxfind", kHelp, 2}))
    return *answered;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::variant<FindRequest, std::string> parsed = ParseFindArguments(args);
  if (const std::string* problem = std::get_if<std::string>(&parsed)) return UsageError(*problem);
  const FindRequest& request = std::get<FindRequest>(parsed);

  const CatalogList catalogs = ListCatalogs(request.catalogs, std::getenv(kCatalogsVariable));
  FindRun run(request, IsTerminal(STDOUT_FILENO));
  run.Begin();
  bool failed = !catalogs.problems.empty();
  for (const std::string& problem : catalogs.problems)
    Complain(problem);
  for (const std::string& catalog : catalogs.files)
    failed = !run.Read(catalog) || failed;
  if (!run.End()) {
    Complain("cannot write to standard output");
    return 2;
  }
  if (failed) return 2;
  return run.ShowedAny() ? 0 : 1;
}

}  // namespace qx
