#include "qxcmd/name_arena.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(NameArenaTest, KeepsEveryNameAcrossBlocks) {
  NameArena arena;
  std::vector<std::string> names;
  std::vector<uint32_t> offsets;
  // Enough names of the longest kind to fill several blocks, with lengths that leave a block's
  // end unused now and then.
  for (int i = 0; i < 1000; ++i) {
    names.push_back(std::to_string(i) + std::string(static_cast<size_t>(200 + i % 56), 'n'));
    offsets.push_back(arena.Add(names.back()));
    ASSERT_NE(offsets.back(), NameArena::kNoOffset);
  }
  EXPECT_EQ(arena.Count(), names.size());
  std::vector<uint32_t> listed;
  arena.AppendOffsets(listed);
  EXPECT_EQ(listed, offsets);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(arena.View(offsets[i]), names[i]);
  EXPECT_EQ(arena.Add(std::string(NameArena::kMaxNameLength + 1, 'x')), NameArena::kNoOffset);
  arena.Clear();
  listed.clear();
  arena.AppendOffsets(listed);
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(arena.View(arena.Add("again")), "again");
}

}  // namespace
}  // namespace qx
