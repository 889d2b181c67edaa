#include "qxfind/block_marks.h"

#include <algorithm>

#include "base/byte_vectors.h"

namespace qx {
namespace {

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

// The bits of the sixteen places at `at` where the two keys stand at their offsets: bytes of
// all ones from the comparisons, their top bits gathered.
uint32_t CandidateBits(const char* at, const size_t offsets[2], Bytes16 key0, Bytes16 key1) {
  Bytes16 first = Load16(at + offsets[0]) | 0x20;
  Bytes16 second = Load16(at + offsets[1]) | 0x20;
  return TopBits(reinterpret_cast<Bytes16>(first == key0) &
                 reinterpret_cast<Bytes16>(second == key1));
}

// Marks whole chunks of 64 bytes, each with every mark it needs in one pass.
template <bool kClue, bool kHigh>
void MarkChunks(const char* data, size_t chunks, const ClueSearch& clue, uint64_t* lineEnds,
                uint64_t* candidates, uint64_t* highBytes) {
  const Bytes16 key0 = Splat16(clue.Key(0));
  const Bytes16 key1 = Splat16(clue.Key(1));
  const size_t offsets[2] = {clue.Offset(0), clue.Offset(1)};
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    const char* at = data + chunk * 64;
    uint64_t ends = 0;
    uint64_t found = 0;
    uint64_t high = 0;
    for (int k = 0; k < 4; ++k) {
      const Bytes16 bytes = Load16(at + 16 * k);
      ends |= uint64_t{BitsOf(bytes, '\n')} << (16 * k);
      if constexpr (kHigh) high |= uint64_t{TopBits(bytes)} << (16 * k);
      if constexpr (kClue)
        found |= uint64_t{CandidateBits(at + 16 * k, offsets, key0, key1)} << (16 * k);
    }
    lineEnds[chunk] = ends;
    if constexpr (kClue) candidates[chunk] = found;
    if constexpr (kHigh) highBytes[chunk] = high;
  }
}

}  // namespace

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

void ClueSearch::ChooseOn(std::string_view sample) {
  if (chosen_) return;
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

bool ClueSearch::StandsAt(std::string_view text, size_t start) const {
  for (size_t i = 0; i < clue_.size(); ++i) {
    if (SmallAscii(static_cast<unsigned char>(text[start + i])) !=
        static_cast<unsigned char>(clue_[i]))
      return false;
  }
  return true;
}

bool ClueSearch::In(std::string_view text) const {
  if (clue_.empty()) return true;
  // Only a line that runs across two blocks is searched so, once for each block at most.
  for (size_t at = 0; at + clue_.size() <= text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at + offsets_[0]]) | 0x20) == keys_[0] &&
        StandsAt(text, at))
      return true;
  }
  return false;
}

void BlockMarks::Mark(std::string_view block) {
  block_ = block;
  const size_t words = (block.size() + 63) / 64;
  // Every word is written below: the whole chunks' by the vectors, the rest by MarkTail.
  lineEnds_.resize(words);
  const bool clue = !clue_.Empty();
  if (clue) candidates_.resize(words);
  if (markHigh_) highBytes_.resize(words);
  // A chunk is marked with vectors when every byte its candidates are tested on lies in the
  // block; the last few bytes are marked one by one.
  const size_t reach = 64 + (clue ? std::max(clue_.Offset(0), clue_.Offset(1)) : 0);
  const size_t chunks = block.size() >= reach ? (block.size() - reach) / 64 + 1 : 0;
  const char* data = block.data();
  if (clue && markHigh_) {
    MarkChunks<true, true>(data, chunks, clue_, lineEnds_.data(), candidates_.data(),
                           highBytes_.data());
  } else if (clue) {
    MarkChunks<true, false>(data, chunks, clue_, lineEnds_.data(), candidates_.data(), nullptr);
  } else if (markHigh_) {
    MarkChunks<false, true>(data, chunks, clue_, lineEnds_.data(), nullptr, highBytes_.data());
  } else {
    MarkChunks<false, false>(data, chunks, clue_, lineEnds_.data(), nullptr, nullptr);
  }
  for (size_t chunk = chunks; chunk < words; ++chunk)
    MarkTail(chunk);
  nextClue_ = clue ? FindClue(0) : std::string_view::npos;
  nextHigh_ = markHigh_ ? NextBit(highBytes_, 0, block.size()) : std::string_view::npos;
}

void BlockMarks::MarkTail(size_t chunk) {
  const size_t end = std::min(block_.size(), chunk * 64 + 64);
  const bool clue = !clue_.Empty();
  lineEnds_[chunk] = 0;
  if (clue) candidates_[chunk] = 0;
  if (markHigh_) highBytes_[chunk] = 0;
  for (size_t at = chunk * 64; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(block_[at]);
    const uint64_t bit = uint64_t{1} << (at % 64);
    if (byte == '\n') lineEnds_[chunk] |= bit;
    if (markHigh_ && byte >= 0x80) highBytes_[chunk] |= bit;
    if (clue && at + clue_.Size() <= block_.size() &&
        (static_cast<unsigned char>(block_[at + clue_.Offset(0)]) | 0x20) == clue_.Key(0) &&
        (static_cast<unsigned char>(block_[at + clue_.Offset(1)]) | 0x20) == clue_.Key(1))
      candidates_[chunk] |= bit;
  }
}

size_t BlockMarks::FindClue(size_t from) const {
  // The clue may not run past the block, whose last bytes a candidate's test may not reach.
  if (block_.size() < clue_.Size()) return std::string_view::npos;
  const size_t limit = block_.size() - clue_.Size() + 1;
  for (size_t at = NextBit(candidates_, from, limit); at != std::string_view::npos;
       at = NextBit(candidates_, at + 1, limit)) {
    if (clue_.StandsAt(block_, at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace qx
