// A FAT filesystem mounted by the kernel's driver lists the short names stored on the disk, as
// the image read straight does, not names made up from the long ones. It runs only where a FAT
// image can be mounted (the superuser, and a kernel with the vfat driver).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <string>

#include "qxcmd/fat_image.h"
#include "support/test_paths.h"

namespace qx {
namespace {

TEST(MountedFatTest, ListsTheStoredShortNames) {
  test::TempDir dir;
  const std::string image = dir / "floppy.img";
  test::RunFatTool("mformat", {"-C", "-f", "1440", "-i", image, "::"});
  // Made in this order, "Photos 2026" stores PHOTOS~1, where byte order would give it ~2.
  test::RunFatTool("mmd", {"-i", image, "::Photos 2026", "::Photos 2025"});
  dir.WriteFile("data", "some data\n");
  test::RunFatTool("mcopy", {"-i", image, dir / "data", "::Photos 2026/Beach.jpeg"});
  const std::string point = dir / "mnt";
  ASSERT_EQ(std::system(("mkdir -p '" + point + "'").c_str()), 0);
  const std::string mount = "mount -o loop,ro -t vfat '" + image + "' '" + point + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "no FAT filesystem can be mounted here (no vfat driver, or not the superuser)";
  }
  test::BatchOptions options;
  options.args = {"/C", "DIR A:\\"};
  options.env = {{"QXCMD_DRIVE_A", point}, {"QXCMD_DRIVES", ""}, {"QXCMD_LABEL_A", "FLOPPY"}};
  test::BatchResult listed = test::RunBatch(test::QxcmdPath(), options);
  options.args = {"/C", "DIR A:\\PHOTOS~1"};
  test::BatchResult entered = test::RunBatch(test::QxcmdPath(), options);
  ::umount2(point.c_str(), MNT_DETACH);
  EXPECT_NE(listed.output.find("PHOTOS~1     <DIR>"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("  /Photos 2026\r\n"), std::string::npos) << listed.output;
  EXPECT_NE(entered.output.find("  /Photos 2026/Beach.jpeg\r\n"), std::string::npos)
      << entered.output;
}

}  // namespace
}  // namespace qx
