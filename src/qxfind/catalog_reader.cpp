#include "qxfind/catalog_reader.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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
  const char* TakeListingLine(std::string_view directory, std::string_view listing, size_t number);
  bool StartCatalog(std::string_view line);
  void FlushPending(std::string_view comment = {});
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
  // ownDirectory_ and ownListing_, so that most files are read without a copy.
  std::string_view pendingDirectory_;
  std::string_view pendingListing_;
  ListingFields pendingFields_;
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

void CatalogParser::FlushPending(std::string_view comment) {
  if (!hasPending_) return;
  hasPending_ = false;
  if (!entryHoldsClue_) return;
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
                                           size_t number) {
  std::optional<ListingFields> fields = ParseListingLine(listing);
  if (!fields) return "an entry line (its listing line from column 40)";
  pendingDirectory_ = directory;
  pendingListing_ = listing;
  pendingFields_ = *fields;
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
    std::optional<EntryLineParts> parts = SplitEntryLine(line);
    if (!parts) return "an entry line (its listing line from column 40)";
    if (!parts->listing.empty()) return TakeListingLine(parts->pathPart, parts->listing, number);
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
  pendingFields_ = *ParseListingLine(pendingListing_);
}

const char* CatalogParser::Finish() {
  FlushPending();
  FinishDisk();
  if (expect_ == Expect::kHeading)
    return "the catalog's heading (\"CATALOG ENTITLED: \" and the title)";
  return nullptr;
}

// How common a byte is in a catalog's lines, higher for commoner: blanks, digits and the
// punctuation of dates and times stand on every line, and letters go by their use in names.
int Commonness(unsigned char byte) {
  constexpr std::string_view kLettersByUse = "etaoinsrhldcumfpgwybvkxjqz";
  if (byte == ' ') return 100;
  if ((byte >= '0' && byte <= '9') || byte == '-' || byte == ':') return 90;
  size_t letter = kLettersByUse.find(static_cast<char>(byte));
  if (letter != std::string_view::npos) return 80 - static_cast<int>(letter);
  return 10;
}

unsigned char SmallAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// The place, counted in bytes from the start of the memory that holds them, of the first of
// the bytes of all ones in bits, which it then clears.
size_t LowestHit(uint64_t& bits) {
  int shift =
      std::endian::native == std::endian::little ? std::countr_zero(bits) : std::countl_zero(bits);
  shift &= ~7;
  if constexpr (std::endian::native == std::endian::little) {
    bits &= ~(uint64_t{0xFF} << shift);
  } else {
    bits &= ~(uint64_t{0xFF} << (56 - shift));
  }
  return static_cast<size_t>(shift / 8);
}

// Sixteen bytes, compared at once where the compiler has vectors for them.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Finds a clue in a block of lines, ASCII letters in either case alike. Candidates are the
// places where two of the clue's bytes stand at their distance, tested sixteen places at a
// time with capitals made small by setting bit 5 (which lets a few other bytes through, the
// candidates being checked in full). The two bytes are the pair that stands together least
// often in the catalog's first block, so that a block costs about one pass over its bytes
// even when the clue's letters are on every line (a clue "file00" among lines of FILE0123).
class ClueSearch {
 public:
  explicit ClueSearch(std::string_view clue);

  // Starts on the next block.
  void Reset(std::string_view block);

  // Whether the clue starts in the block at or after from and before end. The calls of one
  // block must come in the order of their from.
  bool Within(size_t from, size_t end);

  // Whether text, a line of its own, holds the clue.
  bool In(std::string_view text) const;

 private:
  void ChoosePair(std::string_view sample);
  void SetPair(size_t first, size_t second);
  size_t CountCandidates(std::string_view sample, size_t first, size_t second) const;
  size_t Find(std::string_view text, size_t from) const;
  bool IsCandidate(std::string_view text, size_t start) const;
  bool StandsAt(std::string_view text, size_t start) const;

  std::string_view clue_;
  size_t offsets_[2] = {0, 0};  // where the two chosen bytes stand in the clue
  unsigned char keys_[2] = {};  // those bytes with bit 5 set
  bool chosen_ = false;         // whether the pair has been chosen on a first block
  std::string_view block_;
  size_t found_ = 0;       // where the clue was last found in the block
  bool searched_ = false;  // whether found_ holds for this block
};

ClueSearch::ClueSearch(std::string_view clue) : clue_(clue) {
  if (clue.empty()) return;
  // Until a block has been seen, the two rarest bytes by their use in names.
  auto rarest = [&](size_t skip) {
    size_t best = skip == 0 && clue.size() > 1 ? 1 : 0;
    for (size_t i = 0; i < clue.size(); ++i) {
      if (i != skip && Commonness(static_cast<unsigned char>(clue[i])) <
                           Commonness(static_cast<unsigned char>(clue[best])))
        best = i;
    }
    return best;
  };
  size_t first = rarest(clue.size());
  SetPair(first, clue.size() > 1 ? rarest(first) : first);
}

void ClueSearch::SetPair(size_t first, size_t second) {
  offsets_[0] = first;
  offsets_[1] = second;
  for (int i = 0; i < 2; ++i)
    keys_[i] = static_cast<unsigned char>(clue_[offsets_[i]] | 0x20);
}

// How many places of the sample the pair of clue bytes at first and second lets through.
size_t ClueSearch::CountCandidates(std::string_view sample, size_t first, size_t second) const {
  const unsigned char keys[2] = {static_cast<unsigned char>(clue_[first] | 0x20),
                                 static_cast<unsigned char>(clue_[second] | 0x20)};
  size_t count = 0;
  for (size_t at = 0; at + clue_.size() <= sample.size(); ++at) {
    count += (static_cast<unsigned char>(sample[at + first]) | 0x20) == keys[0] &&
             (static_cast<unsigned char>(sample[at + second]) | 0x20) == keys[1];
  }
  return count;
}

void ClueSearch::ChoosePair(std::string_view sample) {
  chosen_ = true;
  if (clue_.size() < 3) return;
  // Pairs are tried among the clue's bytes that stand alone least often in the sample; a few
  // kilobytes of lines tell common bytes from rare ones well enough.
  constexpr size_t kSampleBytes = 16384;
  constexpr size_t kMostTried = 8;
  sample = sample.substr(0, kSampleBytes);
  size_t counts[256] = {};
  for (unsigned char byte : sample)
    ++counts[byte | 0x20];
  std::vector<size_t> tried(clue_.size());
  for (size_t i = 0; i < tried.size(); ++i)
    tried[i] = i;
  auto alone = [&](size_t i) { return counts[static_cast<unsigned char>(clue_[i]) | 0x20]; };
  std::stable_sort(tried.begin(), tried.end(),
                   [&](size_t a, size_t b) { return alone(a) < alone(b); });
  tried.resize(std::min(tried.size(), kMostTried));
  size_t best = CountCandidates(sample, offsets_[0], offsets_[1]);
  for (size_t a = 0; a < tried.size() && best > 0; ++a) {
    for (size_t b = a + 1; b < tried.size() && best > 0; ++b) {
      size_t count = CountCandidates(sample, tried[a], tried[b]);
      if (count < best) {
        best = count;
        SetPair(tried[a], tried[b]);
      }
    }
  }
}

void ClueSearch::Reset(std::string_view block) {
  block_ = block;
  searched_ = false;
  if (!chosen_ && !clue_.empty()) ChoosePair(block);
}

bool ClueSearch::IsCandidate(std::string_view text, size_t start) const {
  return (static_cast<unsigned char>(text[start + offsets_[0]]) | 0x20) == keys_[0] &&
         (static_cast<unsigned char>(text[start + offsets_[1]]) | 0x20) == keys_[1];
}

bool ClueSearch::StandsAt(std::string_view text, size_t start) const {
  for (size_t i = 0; i < clue_.size(); ++i) {
    if (SmallAscii(static_cast<unsigned char>(text[start + i])) !=
        static_cast<unsigned char>(clue_[i]))
      return false;
  }
  return true;
}

// The first place at or after from where the clue starts in text, or npos.
size_t ClueSearch::Find(std::string_view text, size_t from) const {
  if (clue_.size() > text.size()) return std::string_view::npos;
  const size_t last = text.size() - clue_.size();  // the last place the clue may start
  size_t at = from;
  Bytes16 keys[2];
  for (int i = 0; i < 2; ++i) {
    for (size_t k = 0; k < 16; ++k)
      keys[i][k] = keys_[i];
  }
  for (; at + 15 <= last; at += 16) {
    Bytes16 bytes[2];
    for (int i = 0; i < 2; ++i) {
      std::memcpy(&bytes[i], text.data() + at + offsets_[i], sizeof bytes[i]);
      bytes[i] |= 0x20;
    }
    auto hits = (bytes[0] == keys[0]) & (bytes[1] == keys[1]);
    uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    // Each candidate is a byte of all ones; only those places are checked.
    for (size_t half = 0; half < 2; ++half) {
      for (uint64_t bits = halves[half]; bits != 0;) {
        size_t k = half * 8 + LowestHit(bits);
        if (StandsAt(text, at + k)) return at + k;
      }
    }
  }
  for (; at <= last; ++at) {
    if (IsCandidate(text, at) && StandsAt(text, at)) return at;
  }
  return std::string_view::npos;
}

bool ClueSearch::Within(size_t from, size_t end) {
  if (clue_.empty()) return true;
  if (!searched_ || (found_ != std::string_view::npos && found_ < from)) {
    found_ = Find(block_, from);
    searched_ = true;
  }
  return found_ < end;
}

bool ClueSearch::In(std::string_view text) const {
  return clue_.empty() || Find(text, 0) != std::string_view::npos;
}

// Whether a byte of the eight in word is not ASCII.
bool HasHighByte(uint64_t word) {
  return (word & 0x8080808080808080u) != 0;
}

// Finds the bytes that are not ASCII in a block of lines, for the lines that may hold a clue
// once folded. A catalog is mostly ASCII, so it passes over 64 bytes at a time, which the
// compiler does in vectors.
class HighByteSearch {
 public:
  // Starts on the next block.
  void Reset(std::string_view block) {
    block_ = block;
    searched_ = false;
  }

  // Whether such a byte stands in the block at or after from and before end. The calls of one
  // block must come in the order of their from.
  bool Within(size_t from, size_t end) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = Find(block_, from);
      searched_ = true;
    }
    return found_ < end;
  }

  // The first place at or after from of a byte that is not ASCII, or npos.
  static size_t Find(std::string_view text, size_t from) {
    size_t at = from;
    for (; at + 64 <= text.size(); at += 64) {
      uint64_t words[8];
      std::memcpy(words, text.data() + at, sizeof words);
      uint64_t any = 0;
      for (uint64_t word : words)
        any |= word;
      if (HasHighByte(any)) break;
    }
    for (; at < text.size(); ++at) {
      if (static_cast<unsigned char>(text[at]) >= 0x80) return at;
    }
    return std::string_view::npos;
  }

 private:
  std::string_view block_;
  size_t found_ = 0;
  bool searched_ = false;
};

// Cuts bytes into lines, in whatever blocks they come, and gives each whole line to the
// parser, with whether it holds the clue. A line within one block is taken where it lies;
// only a line that runs on into the next block is copied, and no line is held past
// kMaxCatalogLine.
class LineSplitter {
 public:
  LineSplitter(CatalogParser& parser, std::string_view clue, bool otherBytesMayHoldClue)
      : parser_(parser), clues_(clue), otherBytes_(otherBytesMayHoldClue && !clue.empty()) {}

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
  ClueSearch clues_;
  HighByteSearch highBytes_;
  bool otherBytes_;    // whether a line with bytes other than ASCII counts as holding the clue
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
  clues_.Reset(block);
  highBytes_.Reset(block);
  size_t start = 0;
  while (!stopped_ && start < block.size()) {
    std::string_view bytes = block.substr(start);
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    size_t end =
        found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    if (carry_.size() + end > kMaxCatalogLine) {
      Stop(CatalogEnding::kLineTooLong, number_ + 1);
      break;
    }
    if (!found) {
      carry_.append(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, end);
    bool holdsClue = false;
    if (carry_.empty()) {
      holdsClue = clues_.Within(start, start + end) ||
                  (otherBytes_ && highBytes_.Within(start, start + end));
    } else {
      line = carry_.append(line);
      holdsClue = clues_.In(line) ||
                  (otherBytes_ && HighByteSearch::Find(line, 0) != std::string_view::npos);
    }
    bool taken = TakeLine(line, holdsClue);
    if (!carry_.empty()) {
      // Clearing the copy writes over its first byte.
      parser_.Keep();
      carry_.clear();
    }
    if (!taken) break;
    start += end + 1;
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
  std::vector<char> block(kCatalogBlockSize);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lines.Fail(errno);
    if (n <= 0 || !lines.Feed(std::string_view(block.data(), static_cast<size_t>(n)))) break;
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
