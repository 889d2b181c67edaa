// Marks, in one pass over a block of a catalog's lines, where the lines end, where a clue may
// start and where bytes other than ASCII stand, one bit for each byte, so that the reader
// neither searches each line for its end nor searches it again for the clue.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qx {

// A clue, a piece of ASCII text in small letters, looked for with ASCII letters in either case
// alike. Candidates are the places where two of its bytes stand at their distance, with
// capitals made small by setting bit 5 (which lets a few other bytes through, the candidates
// being checked in full). The two bytes are the pair that stands together least often in the
// catalog's first block, so that the candidates stay few even when the clue's letters are on
// every line (a clue "file00" among lines of FILE0123).
class ClueSearch {
 public:
  // Prepares the search for clue, which may be empty: then every text holds it.
  explicit ClueSearch(std::string_view clue);

  // Whether the clue is empty.
  bool Empty() const { return clue_.empty(); }

  // The clue's length in bytes.
  size_t Size() const { return clue_.size(); }

  // Chooses the pair of bytes on the first block; later calls leave the pair as it is.
  void ChooseOn(std::string_view sample);

  // Where the chosen byte `which` (0 or 1) stands in the clue.
  size_t Offset(int which) const { return offsets_[which]; }

  // The chosen byte `which` with bit 5 set.
  unsigned char Key(int which) const { return keys_[which]; }

  // Whether the clue stands in text at start, which leaves room for all of it.
  bool StandsAt(std::string_view text, size_t start) const;

  // Whether text holds the clue.
  bool In(std::string_view text) const;

 private:
  void SetPair(size_t first, size_t second);
  size_t CountCandidates(std::string_view sample, size_t first, size_t second) const;

  std::string_view clue_;
  size_t offsets_[2] = {0, 0};  // where the two chosen bytes stand in the clue
  unsigned char keys_[2] = {};  // those bytes with bit 5 set
  bool chosen_ = false;         // whether the pair has been chosen on a first block
};

// The marks of one block of lines.
class BlockMarks {
 public:
  // Marks the clue's candidates when the clue is not empty, and the bytes other than ASCII
  // when markHighBytes; the line ends always.
  BlockMarks(const ClueSearch& clue, bool markHighBytes) : clue_(clue), markHigh_(markHighBytes) {}

  // Marks the block, which must stay in place while its marks are asked.
  void Mark(std::string_view block);

  // The place of the first line feed at or after from, or npos.
  size_t NextLineEnd(size_t from) const { return NextBit(lineEnds_, from, block_.size()); }

  // Whether the line in [from, end) holds the clue or, when they are marked, a byte other than
  // ASCII. The lines of a block must be asked in their order. The next place of each is kept,
  // so that a line that holds neither costs two comparisons.
  bool LineHolds(size_t from, size_t end) {
    if (nextClue_ < from) nextClue_ = FindClue(from);
    if (nextHigh_ < from) nextHigh_ = NextBit(highBytes_, from, block_.size());
    return nextClue_ < end || nextHigh_ < end;
  }

 private:
  // The first set bit at or after bit `from` and before bit `limit` of the words, which hold at
  // least `limit` bits, or npos.
  static size_t NextBit(const std::vector<uint64_t>& words, size_t from, size_t limit) {
    if (from >= limit) return std::string_view::npos;
    size_t word = from / 64;
    const size_t lastWord = (limit - 1) / 64;
    uint64_t bits = words[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word > lastWord) return std::string_view::npos;
      bits = words[word];
    }
    const size_t at = word * 64 + static_cast<size_t>(std::countr_zero(bits));
    return at < limit ? at : std::string_view::npos;
  }

  size_t FindClue(size_t from) const;
  void MarkTail(size_t chunk);

  const ClueSearch& clue_;
  const bool markHigh_;
  std::string_view block_;
  // Bit i of word w stands for byte 64 * w + i of the block.
  std::vector<uint64_t> lineEnds_;
  std::vector<uint64_t> candidates_;
  std::vector<uint64_t> highBytes_;
  // The first place at or after the line last asked of where the clue stands whole, and of a
  // byte other than ASCII; npos when there is none.
  size_t nextClue_ = std::string_view::npos;
  size_t nextHigh_ = std::string_view::npos;
};

}  // namespace qx
