// An ISO 9660 disc mounted and listed through its mount shows the names of its primary
// directory as short names, as the image read straight does, not names made up from the long
// ones. The mount is made with fuseiso, whose source names the image; the test skips where
// FUSE cannot mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qxcmd/iso_image.h"
#include "support/test_paths.h"

namespace qx {
namespace {

// The short-name columns of every entry line of a listing, with the real path after them, in
// byte order (a mount lists in its own order).
std::vector<std::string> NameColumns(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 24 || line[0] == ' ' || line.starts_with(".")) continue;
    const size_t path = line.find("  /");
    names.push_back(line.substr(0, 12) + (path == std::string::npos ? "" : line.substr(path)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The listing of `path` in drive A at `place`.
std::string Listing(const std::string& place, const std::string& path) {
  test::BatchOptions options;
  options.args = {"/C", "DIR A:\\" + path};
  options.env = {{"QXCMD_DRIVE_A", place}, {"QXCMD_DRIVES", ""}, {"QXCMD_LABEL_A", "DISC"}};
  return test::RunBatch(test::QxcmdPath(), options).output;
}

TEST(MountedIsoTest, ListsThePrimaryNamesAsShortNames) {
  if (!test::HasIsoTools() || std::system("command -v fuseiso >/dev/null") != 0) {
    GTEST_SKIP() << "genisoimage, isoinfo, xorriso or fuseiso missing";
  }
  test::TempDir dir;
  dir.WriteFile("tree/Holiday Photos 2026/Holiday Photo 1.jpg", "one\n");
  dir.WriteFile("tree/Holiday Photos 2026/Holiday Photo 2.jpg", "two\n");
  dir.WriteFile("tree/Read me first.txt", "read\n");
  const std::string image = dir / "disc.iso";
  test::RunIsoTool("genisoimage", {"-quiet", "-J", "-R", "-V", "DISC", "-o", image, dir / "tree"});
  const std::string point = dir / "mnt";
  ASSERT_EQ(std::system(("mkdir -p '" + point + "'").c_str()), 0);
  const std::string mount =
      "fuseiso '" + image + "' '" + point + "' -o 'fsname=" + image + "' >/dev/null 2>&1";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "FUSE can not mount here";
  const std::string folder = "HOLIDAY_";
  const std::string mountedRoot = Listing(point, "");
  const std::string mountedFolder = Listing(point, folder);
  const std::string unmount =
      "fusermount -u '" + point + "' 2>/dev/null || umount -l '" + point + "'";
  EXPECT_EQ(std::system(unmount.c_str()), 0) << "the image stayed mounted at " << point;
  EXPECT_EQ(NameColumns(mountedRoot), NameColumns(Listing(image, ""))) << mountedRoot;
  EXPECT_EQ(NameColumns(mountedFolder), NameColumns(Listing(image, folder))) << mountedFolder;
  EXPECT_EQ(mountedFolder.find("~"), std::string::npos) << mountedFolder;
}

}  // namespace
}  // namespace qx
