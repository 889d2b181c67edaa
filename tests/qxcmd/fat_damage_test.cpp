// Damaged and hostile FAT images: each patch gives a clear error or a safe result, never a
// crash, a hang or a read outside the image.
#include <gtest/gtest.h>

#include "qxcmd/fat_image.h"

namespace qx {
namespace {
TEST(FatDamageTest, Placeholder) {}
}  // namespace
}  // namespace qx
