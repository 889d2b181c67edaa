#include "qxfind/catalog_reader.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/text.h"
#include "catalog/catalog_layout.h"
#include "qxfind/block_marks.h"

namespace qx {
namespace {

// The size of a page of memory on every machine the programs run on, or a multiple of it.
constexpr size_t kPageBytes = 4096;

// Where the reading stands: which kinds of line may come next.
enum class Expect {
  kHeading,           // empty lines, then "CATALOG ENTITLED: "
  kFirstDisk,         // empty and rule lines, then "Disk Number 1 of "
  kLabel,             // the label line
  kLabelSpace,        // the empty line after it
  kDiskComment,       // the disk comment line, or the first entry
  kDiskCommentSpace,  // the empty line after it
  kEntries,           // entry lines, comment lines, or the empty line of the disk's end
  kContinuation,      // the listing line of a path part that stood alone
  kDiskRule,          // the rule line after the disk's entries
  kDiskBreak,         // the empty line of a disk break, or the end of the file
  kNextDisk,          // "Disk Number N of ", or the heading of a catalog that follows
};

// Takes a catalog's lines one by one and hands on each file once its comment line, if any,
// has been seen. It keeps its own copy of whatever outlives the line that holds it, so the
// lines may come from a buffer that is reused.
class CatalogParser {
 public:
  CatalogParser(const EntryVisitor& visit, const DiskVisitor& visitDisk)
      : visit_(visit), visitDisk_(visitDisk) {}

  // Takes the next line, and whether it holds the reading's clue; gives what was expected
  // instead when it does not fit.
  const char* Take(std::string_view line, size_t number, bool holdsClue);

  // Ends the reading; gives what was expected when the bytes held no catalog at all.
  const char* Finish();

  // Copies what the file waiting for a comment line holds of the lines taken so far, which
  // may then be overwritten.
  void Keep();

  // Whether the last line taken was a catalog's end rule.
  bool AtCatalogEnd() const { return expect_ == Expect::kDiskBreak; }

 private:
  const char* TakeHeadingLine(std::string_view line);
  const char* TakeLabelLine(std::string_view line);
  const char* TakeEntryLine(std::string_view line, size_t number);
  const char* TakeListingLine(std::string_view directory, std::string_view listing, size_t number,
                              bool plain);
  bool StartCatalog(std::string_view line);
  // Gives the file waiting for a comment line, if any and if any of its lines held the clue.
  void FlushPending(std::string_view comment = {}) {
    if (!hasPending_) return;
    hasPending_ = false;
    if (entryHoldsClue_) GivePending(comment);
  }
  void GivePending(std::string_view comment);
  void FinishDisk();

  const EntryVisitor& visit_;
  const DiskVisitor& visitDisk_;
  bool inDisk_ = false;  // whether a disk's heading has come and the disk has not been given
  Expect expect_ = Expect::kHeading;
  // The title and disk fields of the entries to come.
  std::string title_;
  std::string diskNumber_;
  bool labeled_ = false;
  std::string label_;
  std::string diskComment_;
  // The last file read, waiting for a comment line: its folder, its listing line and that
  // line's fields. They are views into the lines taken until Keep copies them into
  // ownDirectory_ and ownListing_, so that most files are read without a copy. The fields of
  // a plain listing are read, and the blanks after its folder removed, only once a line of the
  // file is found to hold the clue.
  std::string_view pendingDirectory_;
  std::string_view pendingListing_;
  ListingFields pendingFields_;
  bool pendingParsed_ = false;
  bool pendingKept_ = false;
  std::string ownDirectory_;
  std::string ownListing_;
  size_t pendingLine_ = 0;
  std::string pendingReason_;  // its reason line's reason, empty while it has none
  bool hasPending_ = false;
  std::string longPath_;        // a path part that stood alone on its line
  bool lineHoldsClue_ = true;   // whether the line being taken holds the clue
  bool entryHoldsClue_ = true;  // whether any line of the file being read held it
};

bool CatalogParser::StartCatalog(std::string_view line) {
  std::optional<std::string_view> title = TitleOf(line);
  if (!title) return false;
  title_.assign(*title);
  diskNumber_.clear();
  labeled_ = false;
  label_.clear();
  diskComment_.clear();
  expect_ = Expect::kFirstDisk;
  return true;
}

const char* CatalogParser::TakeHeadingLine(std::string_view line) {
  if (line.empty() || IsRuleLine(line)) return nullptr;
  std::optional<std::string_view> disk = DiskNumberOf(line);
  if (!disk) return "the disk heading (\"Disk Number 1 of \" and the title)";
  diskNumber_.assign(*disk);
  inDisk_ = true;
  expect_ = Expect::kLabel;
  return nullptr;
}

const char* CatalogParser::TakeLabelLine(std::string_view line) {
  std::optional<DiskLabel> label = DiskLabelOf(line);
  if (!label)
    return "the disk's label line (\"Disk is labeled: \" or \"No label found on this disk.\")";
  labeled_ = label->labeled;
  label_.assign(label->label);
  diskComment_.clear();
  expect_ = Expect::kLabelSpace;
  return nullptr;
}

void CatalogParser::GivePending(std::string_view comment) {
  if (!pendingParsed_) {
    // A plain entry line's path part was kept with its blanks; its listing is one
    // ParseListingLine reads.
    pendingDirectory_ = SkipTrailingBlanks(pendingDirectory_);
    pendingFields_ = *ParseListingLine(pendingListing_);
  }
  CatalogEntry entry;
  entry.title = title_;
  entry.diskNumber = diskNumber_;
  entry.labeled = labeled_;
  entry.label = label_;
  entry.diskComment = diskComment_;
  entry.directory = pendingDirectory_;
  entry.listing = pendingFields_;
  entry.comment = comment;
  entry.reason = pendingReason_;
  entry.lineNumber = pendingLine_;
  visit_(entry);
}

void CatalogParser::FinishDisk() {
  if (!inDisk_) return;
  inDisk_ = false;
  if (!visitDisk_) return;
  CatalogDisk disk;
  disk.title = title_;
  disk.diskNumber = diskNumber_;
  disk.labeled = labeled_;
  disk.label = label_;
  disk.diskComment = diskComment_;
  visitDisk_(disk);
}

const char* CatalogParser::TakeListingLine(std::string_view directory, std::string_view listing,
                                           size_t number, bool plain) {
  // A file none of whose lines holds the clue is never given: its listing need only be known to
  // be one, which a plain listing is.
  pendingParsed_ = !plain || entryHoldsClue_;
  if (pendingParsed_) {
    std::optional<ListingFields> fields = ParseListingLine(listing);
    if (!fields) return "an entry line (its listing line from column 40)";
    pendingFields_ = *fields;
  }
  pendingDirectory_ = directory;
  pendingListing_ = listing;
  pendingKept_ = false;
  pendingLine_ = number;
  pendingReason_.clear();
  hasPending_ = true;
  expect_ = Expect::kEntries;
  return nullptr;
}

const char* CatalogParser::TakeEntryLine(std::string_view line, size_t number) {
  if (line.empty()) {
    FlushPending();
    FinishDisk();
    expect_ = Expect::kDiskRule;
    return nullptr;
  }
  if (StartsEntryLine(line)) {
    FlushPending();
    entryHoldsClue_ = lineHoldsClue_;
    if (!entryHoldsClue_ && IsPlainEntryLine(line)) {
      return TakeListingLine(line.substr(0, kEntryListingStart), line.substr(kEntryListingStart),
                             number, true);
    }
    std::optional<EntryLineParts> parts = SplitEntryLine(line);
    if (!parts) return "an entry line (its listing line from column 40)";
    if (!parts->listing.empty())
      return TakeListingLine(parts->pathPart, parts->listing, number, false);
    longPath_.assign(parts->pathPart);
    expect_ = Expect::kContinuation;
    return nullptr;
  }
  // The reason line stands right after its entry line, before any comment line. Both are
  // centred, so their blanks are passed over once for the two prefixes.
  line = CentredText(line);
  std::optional<std::string_view> reason = ReasonOf(line);
  entryHoldsClue_ = entryHoldsClue_ || lineHoldsClue_;
  if (hasPending_ && reason && pendingReason_.empty()) {
    pendingReason_.assign(*reason);
    return nullptr;
  }
  std::optional<std::string_view> comment = FileCommentOf(line);
  if (hasPending_ && comment) {
    FlushPending(*comment);
    return nullptr;
  }
  return "an entry line, a comment line, a reason line or an empty line";
}

const char* CatalogParser::Take(std::string_view line, size_t number, bool holdsClue) {
  lineHoldsClue_ = holdsClue;
  switch (expect_) {
    case Expect::kHeading:
      if (line.empty() || StartCatalog(line)) return nullptr;
      return "the catalog's heading (\"CATALOG ENTITLED: \" and the title)";
    case Expect::kFirstDisk:
      return TakeHeadingLine(line);
    case Expect::kLabel:
      return TakeLabelLine(line);
    case Expect::kLabelSpace:
    case Expect::kDiskCommentSpace:
      if (!line.empty()) return "an empty line";
      expect_ = expect_ == Expect::kLabelSpace ? Expect::kDiskComment : Expect::kEntries;
      return nullptr;
    case Expect::kDiskComment: {
      if (std::optional<std::string_view> comment = DiskCommentOf(line)) {
        diskComment_.assign(*comment);
        expect_ = Expect::kDiskCommentSpace;
        return nullptr;
      }
      expect_ = Expect::kEntries;
      return TakeEntryLine(line, number);
    }
    case Expect::kEntries:
      return TakeEntryLine(line, number);
    case Expect::kContinuation: {
      std::optional<std::string_view> listing = ContinuedListingOf(line);
      if (!listing) return "the listing line of the path on the line before, after 39 blanks";
      entryHoldsClue_ = entryHoldsClue_ || lineHoldsClue_;
      return TakeListingLine(longPath_, *listing, number,
                             !entryHoldsClue_ && IsPlainListing(*listing));
    }
    case Expect::kDiskRule:
      if (!IsRuleLine(line)) return "a rule line of 79 hyphens";
      expect_ = Expect::kDiskBreak;
      return nullptr;
    case Expect::kDiskBreak:
      if (!line.empty()) return "an empty line or the end of the catalog";
      expect_ = Expect::kNextDisk;
      return nullptr;
    case Expect::kNextDisk:
      if (StartCatalog(line)) return nullptr;
      if (std::optional<std::string_view> disk = DiskNumberOf(line)) {
        diskNumber_.assign(*disk);
        inDisk_ = true;
        expect_ = Expect::kLabel;
        return nullptr;
      }
      return "the next disk's heading (\"Disk Number\", its number, \" of \" and the title)";
  }
  return nullptr;
}

void CatalogParser::Keep() {
  if (!hasPending_ || pendingKept_) return;
  pendingKept_ = true;
  ownDirectory_.assign(pendingDirectory_);
  pendingDirectory_ = ownDirectory_;
  ownListing_.assign(pendingListing_);
  pendingListing_ = ownListing_;
  // The line was read once already; reading the copy again gives the same fields.
  if (pendingParsed_) pendingFields_ = *ParseListingLine(pendingListing_);
}

const char* CatalogParser::Finish() {
  FlushPending();
  FinishDisk();
  if (expect_ == Expect::kHeading)
    return "the catalog's heading (\"CATALOG ENTITLED: \" and the title)";
  return nullptr;
}

// Whether text holds a byte other than ASCII; asked only of a line that runs across blocks.
bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Cuts bytes into lines, in whatever blocks they come, and gives each whole line to the
// parser, with whether it holds the clue. A line within one block is taken where it lies;
// only a line that runs on into the next block is copied, and no line is held past
// kMaxCatalogLine.
class LineSplitter {
 public:
  LineSplitter(CatalogParser& parser, std::string_view clue, bool otherBytesMayHoldClue)
      : parser_(parser),
        clue_(clue),
        otherBytes_(otherBytesMayHoldClue && !clue.empty()),
        marks_(clue_, otherBytes_) {}

  // Takes the next bytes of the catalog; false once the reading has ended in an error.
  bool Feed(std::string_view block);

  // Ends the reading at a failed read with errno error.
  void Fail(int error) { Stop(CatalogEnding::kReadError, number_ + 1).readError = error; }

  // Ends the reading after the last bytes, or after an error, and says how it ended.
  CatalogReading Finish();

 private:
  bool TakeLine(std::string_view line, bool holdsClue);
  CatalogReading& Stop(CatalogEnding ending, size_t lineNumber);

  CatalogParser& parser_;
  ClueSearch clue_;
  const bool otherBytes_;  // whether a line with bytes other than ASCII counts as holding the clue
  BlockMarks marks_;
  std::string carry_;  // the start of a line whose line end has not come yet
  size_t number_ = 0;  // the lines taken so far
  bool stopped_ = false;
  CatalogReading reading_;
};

CatalogReading& LineSplitter::Stop(CatalogEnding ending, size_t lineNumber) {
  stopped_ = true;
  reading_.ending = ending;
  reading_.lineNumber = lineNumber;
  return reading_;
}

bool LineSplitter::TakeLine(std::string_view line, bool holdsClue) {
  ++number_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (const char* expected = parser_.Take(line, number_, holdsClue)) {
    Stop(CatalogEnding::kNotACatalog, number_).expected = expected;
    return false;
  }
  return true;
}

bool LineSplitter::Feed(std::string_view block) {
  clue_.ChooseOn(block);
  marks_.Mark(block);
  size_t start = 0;
  while (!stopped_ && start < block.size()) {
    const size_t found = marks_.NextLineEnd(start);
    const size_t end = std::min(found, block.size());
    if (carry_.size() + end - start > kMaxCatalogLine) {
      Stop(CatalogEnding::kLineTooLong, number_ + 1);
      break;
    }
    if (found == std::string_view::npos) {
      carry_.append(block.substr(start));
      break;
    }
    std::string_view line = block.substr(start, end - start);
    bool holdsClue = false;
    if (carry_.empty()) {
      holdsClue = clue_.Empty() || marks_.LineHolds(start, end);
    } else {
      line = carry_.append(line);
      holdsClue = clue_.In(line) || (otherBytes_ && HasHighByte(line));
    }
    bool taken = TakeLine(line, holdsClue);
    if (!carry_.empty()) {
      // Clearing the copy writes over its first byte.
      parser_.Keep();
      carry_.clear();
    }
    if (!taken) break;
    start = end + 1;
  }
  // The block is read again into the same memory.
  parser_.Keep();
  return !stopped_;
}

CatalogReading LineSplitter::Finish() {
  if (stopped_) return reading_;
  // A last line without its line end was cut off by a failed write. What is left of it could
  // pass for a whole line (a real path cut short is still a path), so it is not read.
  const bool cut = !carry_.empty();
  const size_t next = number_ + 1;
  if (const char* expected = parser_.Finish()) {
    Stop(CatalogEnding::kNotACatalog, cut || number_ == 0 ? next : number_).expected = expected;
  } else if (cut) {
    Stop(CatalogEnding::kCutInLine, next);
  } else if (!parser_.AtCatalogEnd()) {
    Stop(CatalogEnding::kCutBeforeEnd, next);
  }
  return reading_;
}

}  // namespace

CatalogReading ReadCatalog(std::string_view bytes, const EntryVisitor& visit, std::string_view clue,
                           bool otherBytesMayHoldClue) {
  const DiskVisitor noDisks;
  CatalogParser parser(visit, noDisks);
  LineSplitter lines(parser, clue, otherBytesMayHoldClue);
  lines.Feed(bytes);
  return lines.Finish();
}

CatalogReading ReadCatalogFile(int fd, const EntryVisitor& visit, std::string_view clue,
                               bool otherBytesMayHoldClue, const DiskVisitor& visitDisk) {
  CatalogParser parser(visit, visitDisk);
  LineSplitter lines(parser, clue, otherBytesMayHoldClue);
  // The kernel copies into a block that starts on a page several times faster than into one
  // that starts at an odd place, and where the heap puts a block depends on what was allocated
  // before it, the pattern among them: a block on a page of its own reads as fast every time.
  struct alignas(kPageBytes) Block {
    char bytes[kCatalogBlockSize];
  };
  const std::unique_ptr<Block> held = std::make_unique_for_overwrite<Block>();
  char* const block = held->bytes;
  for (;;) {
    ssize_t n = ::read(fd, block, kCatalogBlockSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lines.Fail(errno);
    if (n <= 0 || !lines.Feed(std::string_view(block, static_cast<size_t>(n)))) break;
  }
  return lines.Finish();
}

void AppendShortName(std::string& out, const CatalogEntry& entry) {
  out.append(entry.listing.name);
  if (!entry.listing.extension.empty()) {
    out += '.';
    out.append(entry.listing.extension);
  }
}

void AppendShortPath(std::string& out, const CatalogEntry& entry) {
  out.append(entry.directory);
  if (!entry.directory.ends_with('\\')) out += '\\';
  AppendShortName(out, entry);
}

}  // namespace qx
