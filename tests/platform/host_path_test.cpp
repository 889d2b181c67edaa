#include "platform/host_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_channels.h"
#include "platform/host_error.h"
#include "temp_folder.h"

namespace qx {
namespace {

class HostPathTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    here_ = std::filesystem::current_path().string();
  }

  std::string here_;  // the folder as the host names it
};

TEST_F(HostPathTest, NamesAreFoundWithoutRegardToCase) {
  WriteFile("~volume~.tmp", "LABEL\r\n");
  std::filesystem::create_directory("Sub");
  WriteFile("Sub/b.TXT", "");
  WriteFile("Sub/B.txt", "");
  WriteFile("Abc", "");  // a file that a directory part cannot take
  std::filesystem::create_directory("abc");

  ResolvedName volume = ResolveName("~VOLUME~.TMP", false);
  EXPECT_TRUE(volume.exists);
  EXPECT_EQ(volume.CanonicalPath(), here_ + "/~volume~.tmp");

  // Of several entries equal but for case, the first in byte order is taken.
  ResolvedName several = ResolveName("SUB/b.txt", false);
  EXPECT_EQ(several.directory, here_ + "/Sub");
  EXPECT_EQ(several.entry, "B.txt");
  EXPECT_EQ(FindEntryIgnoringCase(here_ + "/Sub", "b.txt"), "B.txt");
  EXPECT_EQ(FindEntryIgnoringCase(here_ + "/Sub", "c.txt"), "");

  EXPECT_EQ(ResolveName("ABC/new.txt", false).directory, here_ + "/abc");

  ResolvedName missing = ResolveName("New.Txt", false);
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.entry, "New.Txt");

  // The reading side sees the file under either form of its name.
  FileChannels files;
  files.OpenForInput("~VOLUME~.TMP", 1);
  EXPECT_EQ(files.ReadLine(1), "LABEL");
  EXPECT_TRUE(files.IsOpen(here_ + "/~VOLUME~.tmp"));
  files.CloseAllFiles();
}

// Only without an entry of exactly the name does one that differs in case count.
TEST_F(HostPathTest, TheExactNameIsTakenFirst) {
  WriteFile("Catalog.txt", "");
  WriteFile("CATALOG.TXT", "");
  std::filesystem::create_directory("Sub");
  std::filesystem::create_directory("SUB");
  std::filesystem::create_symlink("nowhere", "~~~.1");
  struct Case {
    const char* name;
    std::string canonicalPath;
  };
  const std::vector<Case> cases = {
      {"Catalog.txt", here_ + "/Catalog.txt"},
      {"CATALOG.TXT", here_ + "/CATALOG.TXT"},
      {"catalog.txt", here_ + "/CATALOG.TXT"},  // no exact name: the first in byte order
      {"Sub/x.txt", here_ + "/Sub/x.txt"},
      {"sub/x.txt", here_ + "/SUB/x.txt"},
      {"~~~.1", here_ + "/~~~.1"},  // an entry of any kind, not followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedName resolved = ResolveName(c.name, false);
    EXPECT_EQ(resolved.CanonicalPath(), c.canonicalPath);
  }
  EXPECT_TRUE(ResolveName("~~~.1", false).exists);
  EXPECT_EQ(FindEntryIgnoringCase(here_, "Catalog.txt"), "Catalog.txt");
  EXPECT_EQ(FindEntryIgnoringCase(here_, "catalog.TXT"), "CATALOG.TXT");
}

// A crowded folder is not read through for a name in another case: its variants are looked
// up, a share on each of a few threads. Whichever way is taken, the same entry is found as in
// a folder of a few.
TEST_F(HostPathTest, ACrowdedFolderFindsWhatAFewFilesFind) {
  std::filesystem::create_directory("crowded");
  const std::string filler(40, 'x');
  for (int i = 0; i < 7000; ++i)
    WriteFile("crowded/" + filler + std::to_string(i), "");
  struct stat status;
  ASSERT_EQ(stat("crowded", &status), 0);
  if (status.st_size < 256 * 1024) GTEST_SKIP() << "this filesystem counts folders otherwise";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"catalog.txt"},
      {"catalog.TXT", "CATALOG.txt", "cATALOG.txt"},
      {"CATALOG.TXT", "catalog.txt"},
      {"Catalog.txt", "CATALOG.TXT"},
      // Ways of writing far apart in byte order, the lesser one named last.
      {"catalog.txt", "caTALOG.TXT", "CaTALOG.TXT"},
  };
  for (const std::vector<std::string>& names : cases) {
    SCOPED_TRACE(names.empty() ? "none" : names.front());
    std::filesystem::create_directory("few");
    for (const std::string& name : names) {
      WriteFile("few/" + name, "");
      WriteFile("crowded/" + name, "");
    }
    const std::string found = FindEntryIgnoringCase(here_ + "/few", "Catalog.txt");
    EXPECT_EQ(FindEntryIgnoringCase(here_ + "/crowded", "Catalog.txt"), found);
    EXPECT_EQ(found.empty(), names.empty());
    for (const std::string& name : names)
      std::filesystem::remove("crowded/" + name);
    std::filesystem::remove_all("few");
  }
}

TEST_F(HostPathTest, DotPartsAndAbsoluteNames) {
  std::filesystem::create_directories("one/two");
  const std::string parent = std::filesystem::path(here_).parent_path().string();
  struct PathCase {
    const char* name;
    std::string directory;
    std::string entry;
  };
  const std::vector<PathCase> cases = {
      {"x.txt", here_, "x.txt"},
      {"./one/./x.txt", here_ + "/one", "x.txt"},
      {"one\\two\\..\\x.txt", here_ + "/one", "x.txt"},
      {"../x.txt", parent, "x.txt"},
      {"/x.txt", "/", "x.txt"},
      {"\\tmp\\..\\x", "/", "x"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedName resolved = ResolveName(c.name, false);
    EXPECT_EQ(resolved.directory, c.directory);
    EXPECT_EQ(resolved.entry, c.entry);
  }
  ResolvedName pattern = ResolveName("one/*.T?P", true);
  EXPECT_TRUE(pattern.isPattern);
  EXPECT_FALSE(pattern.exists);
  EXPECT_EQ(pattern.CanonicalPath(), here_ + "/one/*.T?P");
}

// A name whose parts all fit the host's limit but whose path does not.
std::string LongPath() {
  std::string path;
  while (path.size() < PATH_MAX)
    path += std::string(250, 'd') + "/";
  return path + "x";
}

TEST_F(HostPathTest, RefusedNames) {
  const std::vector<std::string> badNames = {
      "",         "/",
      "one/",     "a//b",
      "a\"b",     "a+b",
      "a,b",      "a;b",
      "a<b",      "a=b",
      "a>b",      "a[b",
      "a]b",      "a|b",
      "ab:c",     std::string("a\x1F"),
      "...",      ".x",
      "..x",      "a.b.c",
      ".",        "..",
      "*/x",      "/..",
      "/../x",    std::string(NAME_MAX + 1, 'n'),
      LongPath(),
  };
  for (const std::string& name : badNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] { ResolveName(name, true); }), kBadFileName);
  }
  EXPECT_EQ(FailureOf([&] { ResolveName("a?.txt", false); }), kBadFileName);
  EXPECT_EQ(FailureOf([&] { ResolveName("C:x.txt", false); }), kDeviceUnavailable);
  EXPECT_EQ(FailureOf([&] { ResolveName("none/x.txt", false); }), kPathNotFound);
  // Every name the system itself uses passes.
  for (const char* name : {"Catalog.txt", "~volume~.tmp", "~VOLUME~.TMP", "~dir~.tmp", "A.B"}) {
    EXPECT_EQ(FailureOf([&] { ResolveName(name, false); }), kNoFailure) << name;
  }
}

// A name of an entry of the current directory is taken apart as ParseName takes it, with the
// same failures; any other name is left to ParseName.
TEST_F(HostPathTest, AnEntryOfTheCurrentDirectoryIsTakenApartAsParseNameTakesIt) {
  const std::vector<std::string> names = {
      "~~~.1", "~VOLUME~.TMP", "Catalog.txt", "",  "a+b",  "...",
      ".x",    "a.b.c",        "a?.txt",      "*", "ab:c", std::string(NAME_MAX + 1, 'n'),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string* directory = nullptr;
    const uint16_t failure = FailureOf([&] { directory = DirectoryOfEntry(name); });
    EXPECT_EQ(failure, FailureOf([&] { ParseName(name, false); }));
    if (failure != kNoFailure) continue;
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(*directory, here_);
  }
  for (const char* name : {"C:x.txt", "sub/x", "sub\\x", "/x"})
    EXPECT_EQ(DirectoryOfEntry(name), nullptr) << name;
}

// A current folder longer than the host's path limit makes every relative name too long for
// the system, not a folder that is missing.
TEST_F(HostPathTest, CurrentFolderBeyondThePathLimitIsBadFileName) {
  const std::string part(200, 'c');
  size_t depth = 0;
  for (size_t length = here_.size(); length <= PATH_MAX; length += part.size() + 1) {
    if (mkdir(part.c_str(), 0700) != 0 || chdir(part.c_str()) != 0) break;
    ++depth;
  }
  const uint16_t failure = FailureOf([] { ResolveName("Catalog.txt", false); });
  const uint16_t entryFailure = FailureOf([] { DirectoryOfEntry("Catalog.txt"); });
  // Back up step by step, taking each folder away: no path to the deep ones fits the limit.
  for (; depth > 0; --depth) {
    EXPECT_EQ(chdir(".."), 0);
    EXPECT_EQ(rmdir(part.c_str()), 0);
  }
  EXPECT_EQ(failure, kBadFileName);
  EXPECT_EQ(entryFailure, kBadFileName);
}

TEST(HostErrorTest, HostErrorsBecomeFailureNumbers) {
  struct ErrorCase {
    int error;
    HostPathPart part;
    uint16_t failure;
  };
  const std::vector<ErrorCase> cases = {
      {ENOENT, HostPathPart::kFile, kFileNotFound},
      {ENOENT, HostPathPart::kDirectory, kPathNotFound},
      {ENOTDIR, HostPathPart::kDirectory, kPathNotFound},
      {EACCES, HostPathPart::kFile, kPathFileAccessError},
      {EPERM, HostPathPart::kFile, kPathFileAccessError},
      {EROFS, HostPathPart::kFile, kPermissionDenied},
      {EWOULDBLOCK, HostPathPart::kFile, kPermissionDenied},
      {ENOSPC, HostPathPart::kFile, kDiskFull},
      {EDQUOT, HostPathPart::kFile, kDiskFull},
      {EFBIG, HostPathPart::kFile, kDiskFull},
      {EMFILE, HostPathPart::kFile, kTooManyFiles},
      {ENFILE, HostPathPart::kFile, kTooManyFiles},
      {EIO, HostPathPart::kFile, kDeviceIoError},
      {ENXIO, HostPathPart::kFile, kDeviceUnavailable},
      {ENODEV, HostPathPart::kFile, kDeviceUnavailable},
      {ENOMEDIUM, HostPathPart::kFile, kDiskNotReady},
      {EINVAL, HostPathPart::kFile, kTooManyFiles},  // not in the table: the caller's choice
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(FailureOfHostError(c.error, kTooManyFiles, c.part), c.failure) << c.error;
  }
}

}  // namespace
}  // namespace qx
