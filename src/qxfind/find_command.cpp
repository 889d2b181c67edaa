#include "qxfind/find_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/is_terminal.h"
#include "base/standard_options.h"
#include "base/write_all.h"
#include "catalog/catalog_layout.h"
#include "qxfind/catalog_reader.h"
#include "qxfind/entry_format.h"
#include "qxfind/name_pattern.h"

namespace qx {
namespace {

constexpr std::string_view kHelp =
    "Usage: qxfind PATTERN [CATALOG...]\n"
    "       qxfind --tsv [CATALOG...]\n"
    "       qxfind --unread [CATALOG...]\n"
    "       qxfind -h | --help | --version\n"
    "\n"
    "Finds files in catalogs written by qxcat (./Catalog.txt unless CATALOG is given)\n"
    "and says which disk each one is on. PATTERN is matched, upper and lower case alike,\n"
    "against each file's name and real path, its short path (\\DIR\\NAME.EXT) and its\n"
    "comment: as a part of any of them or, when it holds * or ?, as a wildcard for the\n"
    "whole of one of them. Each file found is shown on one line with the catalog's\n"
    "title, the disk's number and label, the path, size, date and comment.\n"
    "\n"
    "  --tsv     every file of the catalogs as tab-separated values, with a header row\n"
    "  --unread  every entry and folder that could not be read when it was catalogued\n"
    "\n"
    "Exit status: 0 when a file was found, 1 when none was, 2 after an error.\n"
    "See qxfind(1) for the output, the wildcards and the catalog's layout.\n";

constexpr std::string_view kShortUsage =
    "Usage: qxfind PATTERN [CATALOG...] | --tsv [CATALOG...] | --unread [CATALOG...]\n"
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

// What the command line asks for.
struct FindRequest {
  bool tsv = false;
  HitLineFor hitLines = HitLineFor::kFile;
  bool unread = false;  // every entry with a reason line, whatever its name
  std::string pattern;
  std::vector<std::string> catalogs;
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

// Reads one catalog and writes what it holds; false after an error, which is reported. A
// catalog cut off by a failed run is said to be so, but it is no error: its files are real.
bool FindInCatalog(const std::string& path, const FindRequest& request, const NamePattern& pattern,
                   Output& out, size_t& shown) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Complain(path + ": " + std::strerror(errno));
    return false;
  }
  std::string scratch;
  // Only a search by pattern may pass over the entries that cannot match.
  const bool searching = !request.tsv && !request.unread;
  const std::string_view clue = searching ? pattern.Clue() : std::string_view();
  auto visit = [&](const CatalogEntry& entry) {
    if (request.tsv) {
      AppendTsvRow(out.Buffer(), path, entry);
    } else if (request.unread ? !entry.reason.empty()
                              : PatternFindsEntry(pattern, entry, scratch)) {
      AppendHitLine(out.Buffer(), entry, request.hitLines);
    } else {
      return;
    }
    ++shown;
    out.MaybeFlush();
  };
  CatalogReading reading = ReadCatalogFile(fd, visit, clue);
  ::close(fd);
  if (reading.ending == CatalogEnding::kWhole) return true;
  // What was found comes before what is said about it.
  out.Flush();
  Complain(path + EndingMessage(reading));
  return reading.ending == CatalogEnding::kCutInLine ||
         reading.ending == CatalogEnding::kCutBeforeEnd;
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
  FindRequest request;
  size_t next = 0;
  if (next < args.size() && (args[next] == "--tsv" || args[next] == "--unread")) {
    request.tsv = args[next] == "--tsv";
    request.unread = !request.tsv;
    ++next;
  }
  if (next < args.size() && args[next] == "--") {
    ++next;
  } else if (next < args.size() && args[next].size() > 1 && args[next][0] == '-') {
    return UsageError("unexpected argument '" + std::string(args[next]) + "'");
  }
  if (!request.tsv && !request.unread) {
    if (next == args.size()) return UsageError("no pattern given");
    request.pattern = args[next++];
  }
  request.catalogs.assign(args.begin() + static_cast<ptrdiff_t>(next), args.end());
  if (request.catalogs.empty()) request.catalogs.emplace_back(kCatalogFileName);

  if (IsTerminal(STDOUT_FILENO)) request.hitLines = HitLineFor::kTerminal;

  NamePattern pattern(request.pattern);
  Output out;
  if (request.tsv) out.Buffer().append(kTsvHeader);
  size_t shown = 0;
  bool failed = false;
  for (const std::string& catalog : request.catalogs)
    failed = !FindInCatalog(catalog, request, pattern, out, shown) || failed;
  if (!out.Flush()) {
    Complain("cannot write to standard output");
    return 2;
  }
  if (failed) return 2;
  return shown > 0 ? 0 : 1;
}

}  // namespace qx
