// Compact storage for the names of one directory: the bytes of all names in a few large blocks,
// each name found by a 32-bit offset, so that a directory of many entries costs little more
// than its names.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace qx {

// Names stored one after another, each after its length in two bytes and ended by a NUL, in
// blocks that are never moved: a name is seen with its length at once, without a scan for its end.
// The blocks of an arena that is cleared or goes are kept for the next arenas of the thread, a few
// of them, since a walk opens one directory after another.
class NameArena {
 public:
  NameArena() = default;
  NameArena(NameArena&&) = default;
  NameArena& operator=(NameArena&&) = default;
  ~NameArena();

  // The offset that no name has.
  static constexpr uint32_t kNoOffset = UINT32_MAX;

  // The longest name the arena takes, in bytes.
  static constexpr size_t kMaxNameLength = (size_t{1} << 16) - 3;

  // Stores `name` (no NUL in it); gives its offset, or kNoOffset when the name is too long or
  // the arena has reached 4 GiB.
  uint32_t Add(std::string_view name);

  // The NUL-ended name stored at `offset`.
  const char* At(uint32_t offset) const {
    return blocks_[offset >> kBlockBits].bytes.get() + (offset & kBlockMask);
  }

  // The name stored at `offset`, without its NUL.
  std::string_view View(uint32_t offset) const {
    const char* name = At(offset);
    uint16_t length;
    std::memcpy(&length, name - sizeof length, sizeof length);
    return {name, length};
  }

  // The number of names stored.
  size_t Count() const { return count_; }

  // Appends the offsets of all names, in the order they were added, to `offsets`.
  void AppendOffsets(std::vector<uint32_t>& offsets) const;

  // Forgets every name; the first block is kept for the names to come.
  void Clear();

  // Names of about `bytes` bytes in all, at most, are to come first: a first block made fresh
  // for them is no larger, since a deep walk holds an arena for every level at once.
  void ExpectNames(size_t bytes) {
    firstRoom_ = static_cast<uint32_t>(bytes < kFirstBlockSize ? bytes : kFirstBlockSize);
  }

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr uint32_t kBlockSize = uint32_t{1} << kBlockBits;
  static constexpr uint32_t kBlockMask = kBlockSize - 1;
  // The room of an arena's first block when no spare block is at hand: most directories hold
  // few names, and a deep walk holds an arena for every level at once.
  static constexpr uint32_t kFirstBlockSize = 512;

  // One block of names.
  struct Block {
    std::unique_ptr<char[]> bytes;  // `size` of them
    uint32_t size = kBlockSize;     // kBlockSize, or at most kFirstBlockSize for a first block
    uint32_t used = 0;              // those holding names
  };

  // Gives the blocks from `first` on to the thread's spare ones, or back to the heap.
  void LetGoFrom(size_t first);
  // A block for the next names: a spare one where there is one, else a fresh one of `room`
  // bytes; `room` is below kBlockSize only for an arena's first block.
  static Block TakeBlock(uint32_t room);
  // The lists of blocks of arenas of this thread that went, their room kept for the lists of
  // the next arenas; nullptr once the thread's spares are gone.
  static std::vector<std::vector<Block>>* SpareLists();

  std::vector<Block> blocks_;  // the blocks in use, the first one possibly empty
  size_t count_ = 0;
  uint32_t firstRoom_ = kFirstBlockSize;  // the room of a first block made fresh
};

}  // namespace qx
