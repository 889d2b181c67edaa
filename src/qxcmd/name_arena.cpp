#include "qxcmd/name_arena.h"

#include <cstring>

namespace qx {

uint32_t NameArena::Add(std::string_view name) {
  const uint16_t length = static_cast<uint16_t>(name.size());
  size_t needed = sizeof length + name.size() + 1;
  if (needed > kBlockSize) return kNoOffset;
  if (used_.empty() || used_.back() + needed > kBlockSize) {
    // An offset is the block's number and the place in the block, together in 32 bits; the
    // last block is left out so that no name is found at kNoOffset.
    if (used_.size() + 1 == (size_t{1} << (32 - kBlockBits))) return kNoOffset;
    if (used_.size() == blocks_.size()) blocks_.emplace_back(new char[kBlockSize]);
    used_.push_back(0);
  }
  size_t block = used_.size() - 1;
  const uint32_t place = used_.back() + static_cast<uint32_t>(sizeof length);
  uint32_t offset = static_cast<uint32_t>(block << kBlockBits) | place;
  char* stored = blocks_[block].get() + place;
  std::memcpy(stored - sizeof length, &length, sizeof length);
  std::memcpy(stored, name.data(), name.size());
  stored[name.size()] = '\0';
  used_.back() += static_cast<uint32_t>(needed);
  ++count_;
  return offset;
}

void NameArena::AppendOffsets(std::vector<uint32_t>& offsets) const {
  for (size_t block = 0; block < used_.size(); ++block) {
    const char* start = blocks_[block].get();
    for (uint32_t place = 0; place < used_[block];) {
      uint16_t length;
      std::memcpy(&length, start + place, sizeof length);
      place += static_cast<uint32_t>(sizeof length);
      offsets.push_back(static_cast<uint32_t>(block << kBlockBits) | place);
      place += length + 1u;
    }
  }
}

void NameArena::Clear() {
  if (blocks_.size() > 1) blocks_.resize(1);
  used_.clear();
  count_ = 0;
}

}  // namespace qx
