// Listings that cannot be written whole: the working directory's filesystem full, the drive
// gone in the middle of the walk. Such a run never ends with status 0 and a catalog that looks
// complete: the interpreter leaves no listing, so the run ends with 53 "File not found" (or,
// when another volume stands at the drive's place, 71 "Disk not ready"), and the catalog keeps
// the lines written before.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/fixture_disk.h"
#include "support/scratch_mount.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::regex kFileNotFoundReport(FailureReport("File not found"));

// One disk, declined at the second, with drive A at place and interpreter as COMSPEC.
BatchResult RunIn(const std::string& work, const std::string& place,
                  const std::string& interpreter = QxcmdPath()) {
  return RunQxcatBatch(work, "ann\r n", place, "DISK", interpreter);
}

// A run that lost a listing: 53 with its report (or `number` with the report `message`), and a
// catalog that is the whole catalog cut short after the entry line of lastFile.
void ExpectCutShort(const BatchResult& result, const std::string& catalog, const std::string& whole,
                    const std::string& lastFile, int number = 53,
                    const std::string& message = "File not found") {
  EXPECT_EQ(result.status, (ExitStatus{number, 0})) << result.output;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(FailureReport(message)))) << result.output;
  size_t last = whole.find(lastFile);
  ASSERT_NE(last, std::string::npos) << whole;
  EXPECT_EQ(catalog, whole.substr(0, whole.find("\r\n", last) + 2));
}

// A wrapper interpreter: before its call number `call` it runs `action`, then the interpreter
// of this build with the same arguments; it counts its calls in a file beside it.
std::string WriteWrapper(const TempDir& dir, int call, const std::string& action) {
  return dir.WriteScript("wrapper", "calls=$(cat '" + dir / "calls" +
                                        "' 2>/dev/null || echo 0)\n"
                                        "calls=$((calls + 1))\n"
                                        "echo \"$calls\" > '" +
                                        dir / "calls" +
                                        "'\n"
                                        "if [ \"$calls\" -eq " +
                                        std::to_string(call) + " ]; then " + action +
                                        "; fi\n"
                                        "exec '" +
                                        QxcmdPath() + "' \"$@\"\n");
}

// A root with a file and two folders. The run lists the root twice (for the label, then for
// the walk); its third command lists D1, the first folder.
void WriteDisk(const std::string& root) {
  for (const char* path : {"A.TXT", "D1/IN1.TXT", "D2/IN2.TXT"})
    WriteWholeFile(root + "/" + path, "data\n");
}

// Without a place for the letter the interpreter leaves no volume listing at the first disk.
TEST(LostListingTest, DriveWithoutAPlaceEndsWith53AtTheFirstDisk) {
  TempDir work;
  BatchResult result = RunIn(work.Path(), "");
  EXPECT_EQ(result.status, (ExitStatus{53, 0})) << result.output;
  EXPECT_TRUE(std::regex_match(result.output, kFileNotFoundReport)) << result.output;
  const std::string catalog = work.ReadFile("Catalog.txt");
  EXPECT_TRUE(catalog.ends_with("Disk Number 1 of Untitled Catalog\r\n")) << catalog;
}

TEST(LostListingTest, DriveFolderGoneBeforeTheThirdListingEndsWith53) {
  for (const char* action : {"mv '{disk}' '{disk}.gone'", "rm -r '{disk}'"}) {
    SCOPED_TRACE(action);
    TempDir dir;
    const std::string disk = dir / "disk";
    WriteDisk(disk);
    const std::string whole = WholeCatalog(disk, "DISK");
    const std::string command = std::regex_replace(action, std::regex("\\{disk\\}"), disk);
    TempDir work;
    BatchResult result = RunIn(work.Path(), disk, WriteWrapper(dir, 3, command));
    ExpectCutShort(result, work.ReadFile("Catalog.txt"), whole, "A        TXT");
  }
}

// The drive is a labelled ext4 image, given as its mount point or as its device, unmounted as
// a stick is pulled out before the walk lists D1.
TEST(LostListingTest, DriveUnmountedBeforeTheThirdListingEndsWith53Or71) {
  for (bool byDevice : {false, true}) {
    SCOPED_TRACE(byDevice ? "place is the device" : "place is the mount point");
    TempDir dir;
    const std::string point = dir / "mnt";
    std::filesystem::create_directory(point);
    ScratchMount mount;
    if (!mount.MountExt4Image(dir / "disk.img", "STICK", point)) {
      GTEST_SKIP() << "mounting an image needs the superuser and loop devices";
    }
    WriteDisk(point);
    const std::string place = byDevice ? mount.Device() : point;
    ASSERT_FALSE(place.empty());
    const std::string whole = WholeCatalog(place, "DISK");
    TempDir work;
    BatchResult result = RunIn(work.Path(), place, WriteWrapper(dir, 3, "umount '" + point + "'"));
    // A mount point left empty is another volume, the folder below it; a device not mounted
    // is the interpreter's to report.
    ExpectCutShort(result, work.ReadFile("Catalog.txt"), whole, "A        TXT", byDevice ? 53 : 71,
                   byDevice ? "File not found" : "Disk not ready");
  }
}

// The working directory is a tmpfs with two pages left: the root's listings fit, D1's listing
// of 400 files does not; the catalog's lines fit at the end.
TEST(LostListingTest, ListingIntoAFullFilesystemEndsWith53) {
  TempDir dir;
  const std::string disk = dir / "disk";
  WriteDisk(disk);
  for (int i = 0; i < 400; ++i) {
    WriteWholeFile(disk + "/D1/F" + std::to_string(1000 + i) + ".TXT", "x");
  }
  const std::string whole = WholeCatalog(disk, "DISK");
  const std::string work = dir / "work";
  std::filesystem::create_directory(work);
  ScratchMount mount;
  if (!mount.MountTmpfs(work, 64 * 1024)) GTEST_SKIP() << "mounting a tmpfs needs the superuser";
  struct statvfs space {};
  ASSERT_EQ(::statvfs(work.c_str(), &space), 0);
  const size_t left = 2 * space.f_bsize;
  const size_t free = static_cast<size_t>(space.f_bavail) * space.f_bsize;
  ASSERT_GT(free, left);
  WriteWholeFile(work + "/filler", std::string(free - left, 'f'));
  BatchResult result = RunIn(work, disk);
  ExpectCutShort(result, ReadWholeFile(work + "/Catalog.txt"), whole, "A        TXT");
}

}  // namespace
}  // namespace qx::test
