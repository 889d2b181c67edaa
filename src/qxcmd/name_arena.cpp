#include "qxcmd/name_arena.h"

#include <cstring>

namespace qx {

uint32_t NameArena::Add(std::string_view name) {
  size_t needed = name.size() + 1;
  if (needed > kBlockSize) return kNoOffset;
  if (used_.empty() || used_.back() + needed > kBlockSize) {
    // An offset is the block's number and the place in the block, together in 32 bits; the
    // last block is left out so that no name is found at kNoOffset.
    if (used_.size() + 1 == (size_t{1} << (32 - kBlockBits))) return kNoOffset;
    if (used_.size() == blocks_.size()) blocks_.emplace_back(new char[kBlockSize]);
    used_.push_back(0);
  }
  size_t block = used_.size() - 1;
  uint32_t offset = static_cast<uint32_t>(block << kBlockBits) | used_.back();
  char* place = blocks_[block].get() + used_.back();
  std::memcpy(place, name.data(), name.size());
  place[name.size()] = '\0';
  used_.back() += static_cast<uint32_t>(needed);
  ++count_;
  return offset;
}

void NameArena::AppendOffsets(std::vector<uint32_t>& offsets) const {
  for (size_t block = 0; block < used_.size(); ++block) {
    const char* start = blocks_[block].get();
    for (uint32_t place = 0; place < used_[block];) {
      offsets.push_back(static_cast<uint32_t>(block << kBlockBits) | place);
      place += static_cast<uint32_t>(std::strlen(start + place)) + 1;
    }
  }
}

void NameArena::Clear() {
  if (blocks_.size() > 1) blocks_.resize(1);
  used_.clear();
  count_ = 0;
}

}  // namespace qx
