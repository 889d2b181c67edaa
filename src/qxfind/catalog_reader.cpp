#include "qxfind/catalog_reader.h"

#include <cstring>

#include "catalog/catalog_layout.h"

namespace qx {
namespace {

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
// has been seen.
class CatalogParser {
 public:
  explicit CatalogParser(const EntryVisitor& visit) : visit_(visit) {}

  // Takes the next line; gives what was expected instead when it does not fit.
  const char* Take(std::string_view line, size_t number);

  // Ends the reading; gives what was expected when the bytes held no catalog at all.
  const char* Finish();

 private:
  const char* TakeHeadingLine(std::string_view line);
  const char* TakeLabelLine(std::string_view line);
  const char* TakeEntryLine(std::string_view line, size_t number);
  const char* TakeListingLine(std::string_view directory, std::string_view listing, size_t number);
  bool StartCatalog(std::string_view line);
  void FlushPending();

  const EntryVisitor& visit_;
  Expect expect_ = Expect::kHeading;
  CatalogEntry disk_;     // title and disk fields of the entries to come
  CatalogEntry pending_;  // the last file read, waiting for a comment line
  bool hasPending_ = false;
  std::string_view longPath_;  // a path part that stood alone on its line
};

bool CatalogParser::StartCatalog(std::string_view line) {
  std::optional<std::string_view> title = TitleOf(line);
  if (!title) return false;
  disk_ = CatalogEntry();
  disk_.title = *title;
  expect_ = Expect::kFirstDisk;
  return true;
}

const char* CatalogParser::TakeHeadingLine(std::string_view line) {
  if (line.empty() || IsRuleLine(line)) return nullptr;
  std::optional<std::string_view> disk = DiskNumberOf(line);
  if (!disk) return "the disk heading (\"Disk Number 1 of \" and the title)";
  disk_.diskNumber = *disk;
  expect_ = Expect::kLabel;
  return nullptr;
}

const char* CatalogParser::TakeLabelLine(std::string_view line) {
  std::optional<DiskLabel> label = DiskLabelOf(line);
  if (!label)
    return "the disk's label line (\"Disk is labeled: \" or \"No label found on this disk.\")";
  disk_.labeled = label->labeled;
  disk_.label = label->label;
  disk_.diskComment = {};
  expect_ = Expect::kLabelSpace;
  return nullptr;
}

void CatalogParser::FlushPending() {
  if (hasPending_) visit_(pending_);
  hasPending_ = false;
}

const char* CatalogParser::TakeListingLine(std::string_view directory, std::string_view listing,
                                           size_t number) {
  std::optional<ListingFields> fields = ParseListingLine(listing);
  if (!fields) return "an entry line (its listing line from column 40)";
  pending_ = disk_;
  pending_.directory = directory;
  pending_.listing = *fields;
  pending_.lineNumber = number;
  hasPending_ = true;
  expect_ = Expect::kEntries;
  return nullptr;
}

const char* CatalogParser::TakeEntryLine(std::string_view line, size_t number) {
  if (line.empty()) {
    FlushPending();
    expect_ = Expect::kDiskRule;
    return nullptr;
  }
  if (StartsEntryLine(line)) {
    FlushPending();
    std::optional<EntryLineParts> parts = SplitEntryLine(line);
    if (!parts) return "an entry line (its listing line from column 40)";
    if (!parts->listing.empty()) return TakeListingLine(parts->pathPart, parts->listing, number);
    longPath_ = parts->pathPart;
    expect_ = Expect::kContinuation;
    return nullptr;
  }
  // The reason line stands right after its entry line, before any comment line.
  std::optional<std::string_view> reason = ReasonOf(line);
  if (hasPending_ && reason && pending_.reason.empty()) {
    pending_.reason = *reason;
    return nullptr;
  }
  std::optional<std::string_view> comment = FileCommentOf(line);
  if (hasPending_ && comment) {
    pending_.comment = *comment;
    FlushPending();
    return nullptr;
  }
  return "an entry line, a comment line, a reason line or an empty line";
}

const char* CatalogParser::Take(std::string_view line, size_t number) {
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
        disk_.diskComment = *comment;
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
      return TakeListingLine(longPath_, *listing, number);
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
        disk_.diskNumber = *disk;
        expect_ = Expect::kLabel;
        return nullptr;
      }
      return "the next disk's heading (\"Disk Number\", its number, \" of \" and the title)";
  }
  return nullptr;
}

const char* CatalogParser::Finish() {
  FlushPending();
  if (expect_ == Expect::kHeading)
    return "the catalog's heading (\"CATALOG ENTITLED: \" and the title)";
  return nullptr;
}

}  // namespace

std::optional<CatalogError> ReadCatalog(std::string_view bytes, const EntryVisitor& visit) {
  CatalogParser parser(visit);
  size_t number = 0;
  size_t position = 0;
  size_t cutLine = 0;
  while (position < bytes.size()) {
    ++number;
    const void* found = std::memchr(bytes.data() + position, '\n', bytes.size() - position);
    size_t end = found ? static_cast<const char*>(found) - bytes.data() : bytes.size();
    std::string_view line = bytes.substr(position, end - position);
    if (line.ends_with('\r')) line.remove_suffix(1);
    position = end + 1;
    const char* expected = parser.Take(line, number);
    // A last line without its line end was cut off by a failed write: it is not held
    // against the catalog.
    if (expected != nullptr && found == nullptr) {
      cutLine = number;
      break;
    }
    if (expected != nullptr) return CatalogError{number, expected};
  }
  if (const char* expected = parser.Finish())
    return CatalogError{cutLine != 0 ? cutLine : number + 1, expected};
  return std::nullopt;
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
