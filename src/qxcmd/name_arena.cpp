#include "qxcmd/name_arena.h"

#include <algorithm>
#include <cstring>

namespace qx {
namespace {

// The blocks that arenas of this thread let go of, for the next ones: a walk lists one directory
// after another, each of which would otherwise take a fresh block from the heap and give it back.
// A few are kept, enough for the directories of a walk that are open at once to share them.
constexpr size_t kMostSpareBlocks = 4;

// Set once the thread's spare blocks are gone, for an arena that goes after them.
thread_local bool spareBlocksGone = false;

// A spare block and its room: a small first block is kept as well, for the next first block.
struct SpareBlock {
  std::unique_ptr<char[]> bytes;
  uint32_t size;
};

struct SpareBlocks {
  std::vector<SpareBlock> blocks;
  ~SpareBlocks() { spareBlocksGone = true; }
};

SpareBlocks& Spares() {
  thread_local SpareBlocks spares;
  return spares;
}

}  // namespace

NameArena::~NameArena() {
  LetGoFrom(0);
  constexpr size_t kMostSpareLists = 8;
  constexpr size_t kLongestSpareList = 16;
  if (blocks_.capacity() == 0 || blocks_.capacity() > kLongestSpareList) return;
  if (std::vector<std::vector<Block>>* lists = SpareLists();
      lists && lists->size() < kMostSpareLists)
    lists->push_back(std::move(blocks_));
}

std::vector<std::vector<NameArena::Block>>* NameArena::SpareLists() {
  // Made after the spare blocks and so gone before them: from then on neither is used.
  struct Lists {
    std::vector<std::vector<Block>> lists;
    ~Lists() { spareBlocksGone = true; }
  };
  if (spareBlocksGone) return nullptr;
  Spares();
  thread_local Lists spare;
  return &spare.lists;
}

void NameArena::LetGoFrom(size_t first) {
  if (first >= blocks_.size()) return;
  if (!spareBlocksGone) {
    std::vector<SpareBlock>& spare = Spares().blocks;
    for (size_t block = first; block < blocks_.size() && spare.size() < kMostSpareBlocks; ++block)
      spare.push_back({std::move(blocks_[block].bytes), blocks_[block].size});
  }
  blocks_.resize(first);
}

NameArena::Block NameArena::TakeBlock(uint32_t room) {
  Block fresh;
  std::vector<SpareBlock>* spare = spareBlocksGone ? nullptr : &Spares().blocks;
  if (spare != nullptr) {
    // The latest spare that is large enough; a small one serves only as a first block.
    for (size_t at = spare->size(); at-- > 0;) {
      const uint32_t size = (*spare)[at].size;
      if (size != kBlockSize && (room == kBlockSize || size < room)) continue;
      fresh.bytes = std::move((*spare)[at].bytes);
      fresh.size = size;
      spare->erase(spare->begin() + static_cast<std::ptrdiff_t>(at));
      return fresh;
    }
  }
  fresh.size = room;
  fresh.bytes.reset(new char[fresh.size]);
  return fresh;
}

uint32_t NameArena::Add(std::string_view name) {
  const uint16_t length = static_cast<uint16_t>(name.size());
  size_t needed = sizeof length + name.size() + 1;
  if (needed > kBlockSize) return kNoOffset;
  if (blocks_.empty() || blocks_.back().used + needed > blocks_.back().size) {
    // An offset is the block's number and the place in the block, together in 32 bits; the
    // last block is left out so that no name is found at kNoOffset.
    if (blocks_.size() + 1 == (size_t{1} << (32 - kBlockBits))) return kNoOffset;
    if (std::vector<std::vector<Block>>* lists = SpareLists();
        blocks_.capacity() == 0 && lists && !lists->empty()) {
      blocks_ = std::move(lists->back());
      lists->pop_back();
    }
    const bool first = blocks_.empty() && needed <= kFirstBlockSize;
    blocks_.push_back(
        TakeBlock(first ? std::max(static_cast<uint32_t>(needed), firstRoom_) : kBlockSize));
  }
  const size_t block = blocks_.size() - 1;
  Block& last = blocks_.back();
  const uint32_t place = last.used + static_cast<uint32_t>(sizeof length);
  uint32_t offset = static_cast<uint32_t>(block << kBlockBits) | place;
  char* stored = last.bytes.get() + place;
  std::memcpy(stored - sizeof length, &length, sizeof length);
  std::memcpy(stored, name.data(), name.size());
  stored[name.size()] = '\0';
  last.used += static_cast<uint32_t>(needed);
  ++count_;
  return offset;
}

void NameArena::AppendOffsets(std::vector<uint32_t>& offsets) const {
  for (size_t block = 0; block < blocks_.size(); ++block) {
    const char* start = blocks_[block].bytes.get();
    for (uint32_t place = 0; place < blocks_[block].used;) {
      uint16_t length;
      std::memcpy(&length, start + place, sizeof length);
      place += static_cast<uint32_t>(sizeof length);
      offsets.push_back(static_cast<uint32_t>(block << kBlockBits) | place);
      place += length + 1u;
    }
  }
}

void NameArena::Clear() {
  LetGoFrom(1);
  if (!blocks_.empty()) blocks_.front().used = 0;
  count_ = 0;
}

}  // namespace qx
