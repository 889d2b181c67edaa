// The ISO 9660 reader against isoinfo on images that genisoimage and xorriso make: every file's
// short name from the primary directory, its real path from the Rock Ridge or Joliet names of
// the same extent, its size and date, and the label.
#include "qxcmd/iso_volume.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "qxcmd/iso_image.h"
#include "support/fixture_disk.h"

namespace qx {
namespace {

using test::IsoinfoEntries;
using test::IsoinfoEntry;
using test::RunIsoTool;
using test::TempDir;

// A name of 100 characters: more than a record's system use area holds beside the rest, so that
// a Rock Ridge name continues in a continuation area.
const std::string kLongName = std::string(96, 'n') + ".txt";

// Writes the fixture tree into `dir`/tree, every file with its own bytes (so that each has its
// own extent) and the same time.
std::string MakeTree(const TempDir& dir) {
  const std::vector<std::string> files = {"Holiday Photo 1.jpg",
                                          "Holiday Photo 2.jpg",
                                          "README.TXT",
                                          "empty.txt",
                                          "Projects/Holiday Photos 2026/Beach at Sunset.jpeg",
                                          "Projects/Meeting Notes.markdown",
                                          "old.src/main.c",
                                          "Projects/" + kLongName};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = files[i] == "empty.txt" ? "" : std::string(i + 1, 'x');
    dir.WriteFile("tree/" + files[i], bytes);
  }
  RunIsoTool("find", {dir / "tree", "-exec", "touch", "-d", "2025-06-01 12:34", "{}", "+"});
  return dir / "tree";
}

// `name` without the version and a trailing dot, as the reader shows recorded names.
std::string WithoutVersion(std::string name) {
  if (size_t semicolon = name.rfind(';'); semicolon != std::string::npos) name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

struct ImageCase {
  const char* name;
  std::vector<std::string> maker;      // the program and its options before -o
  std::vector<std::string> longNames;  // the isoinfo option that lists the long names
};

const ImageCase kImages[] = {
    {"genisoimage -J -R", {"genisoimage", "-quiet", "-J", "-R", "-V", "HOLIDAYS"}, {"-R"}},
    {"genisoimage -J", {"genisoimage", "-quiet", "-J", "-V", "JOLIET"}, {"-J"}},
    {"genisoimage level 1", {"genisoimage", "-quiet", "-V", "PLAIN"}, {}},
    {"genisoimage level 2 -J",
     {"genisoimage", "-quiet", "-iso-level", "2", "-J", "-V", "LEVEL2"},
     {"-J"}},
    {"xorriso -J -R", {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "XORR"}, {"-R"}},
    // xorriso writes Rock Ridge names whatever it is asked.
    {"xorriso level 2 -J",
     {"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "2", "-J", "-V", "XLEVEL2"},
     {"-R"}},
};

TEST(IsoVolumeTest, EveryFileAsIsoinfoListsIt) {
  if (!test::HasIsoTools()) GTEST_SKIP() << "no genisoimage, isoinfo or xorriso";
  TempDir dir;
  const std::string tree = MakeTree(dir);
  const std::regex ownShortName("[A-Z0-9_]{1,8}(\\.[A-Z0-9_]{1,3})?");
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(image.name);
    const std::string path = dir / "image.iso";
    std::vector<std::string> args(image.maker.begin() + 1, image.maker.end());
    args.insert(args.end(), {"-o", path, tree});
    RunIsoTool(image.maker.front(), args);
    // The files as isoinfo ties them: a primary entry and the long one of the same extent.
    std::map<std::string, IsoinfoEntry> expected;  // by real path
    std::map<std::string, std::string> recordedName;
    const std::vector<IsoinfoEntry> longEntries = image.longNames.empty()
                                                      ? std::vector<IsoinfoEntry>{}
                                                      : IsoinfoEntries(path, image.longNames);
    for (const IsoinfoEntry& primary : IsoinfoEntries(path, {})) {
      if (primary.directory) continue;
      std::string realPath = WithoutVersion(primary.path);
      for (const IsoinfoEntry& other : longEntries) {
        if (!other.directory && other.extent == primary.extent && other.size == primary.size) {
          realPath = WithoutVersion(other.path);
        }
      }
      expected[realPath] = primary;
      recordedName[realPath] = WithoutVersion(BaseName(primary.path));
    }
    ASSERT_EQ(expected.size(), 8u);
    test::IsoWalk walk = test::WalkIsoImage(path);
    EXPECT_TRUE(walk.errors.empty());
    std::set<std::string> seen;
    for (const test::IsoWalkFile& file : walk.files) {
      SCOPED_TRACE(file.realPath);
      seen.insert(file.realPath);
      auto found = expected.find(file.realPath);
      if (found == expected.end()) {
        ADD_FAILURE() << "not listed by isoinfo";
        continue;
      }
      EXPECT_EQ(file.size, found->second.size);
      EXPECT_EQ(file.date, found->second.date);
      // A recorded name of 8.3 is the short name; a longer one is shortened.
      const std::string& recorded = recordedName[file.realPath];
      if (std::regex_match(recorded, ownShortName)) {
        EXPECT_EQ(file.shortName, recorded);
      } else {
        EXPECT_TRUE(std::regex_match(file.shortName, std::regex("[A-Z0-9_]{1,6}~[0-9]+(\\..+)?")))
            << file.shortName;
      }
    }
    EXPECT_EQ(seen.size(), expected.size());
    std::string label = RunIsoTool("isoinfo", {"-d", "-i", path});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(label, m, std::regex("Volume id: ([^\n]*)")));
    EXPECT_EQ(IsoDiskReader::Open(path).reader->Label(), m[1].str());
  }
}

TEST(IsoVolumeTest, CollidingNamesKeepTheirOwnLongNames) {
  if (!test::HasIsoTools()) GTEST_SKIP() << "no genisoimage, isoinfo or xorriso";
  TempDir dir;
  const std::string tree = MakeTree(dir);
  for (const char* names : {"-R", "-J"}) {
    SCOPED_TRACE(names);
    const std::string path = dir / "image.iso";
    RunIsoTool("genisoimage", {"-quiet", names, "-o", path, tree});
    std::map<std::string, std::string> shortOf;
    for (const test::IsoWalkFile& file : test::WalkIsoImage(path).files) {
      shortOf[file.realPath] = file.shortPath;
    }
    // Both are HOLIDAY_.JPG at first; the maker names the second one otherwise.
    EXPECT_EQ(shortOf["/Holiday Photo 1.jpg"], "\\HOLIDAY_.JPG");
    EXPECT_EQ(shortOf["/Holiday Photo 2.jpg"], "\\HOLID000.JPG");
    EXPECT_EQ(shortOf["/Projects/Holiday Photos 2026/Beach at Sunset.jpeg"],
              "\\PROJECTS\\HOLIDAY_\\BEACH_AT.JPE");
    EXPECT_EQ(shortOf["/old.src/main.c"], "\\OLD.SRC\\MAIN.C");
  }
}

TEST(IsoVolumeTest, DeepDirectoriesMovedAsideAreReadWhereTheyBelong) {
  if (!test::HasIsoTools()) GTEST_SKIP() << "no genisoimage, isoinfo or xorriso";
  TempDir dir;
  const std::string deep = "tree/a/b/c/d/e/f/g/h/i/j";
  dir.WriteFile(deep + "/deep.txt", "deep\n");
  const std::string path = dir / "image.iso";
  RunIsoTool("genisoimage", {"-quiet", "-R", "-o", path, dir / "tree"});
  test::IsoWalk walk = test::WalkIsoImage(path);
  ASSERT_EQ(walk.files.size(), 1u);
  EXPECT_EQ(walk.files[0].realPath, "/a/b/c/d/e/f/g/h/i/j/deep.txt");
  EXPECT_EQ(walk.files[0].shortPath, "\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\DEEP.TXT");
}

TEST(IsoVolumeTest, UdfWithoutIsoDirectoriesAndOtherFilesAreNoIsoVolume) {
  TempDir dir;
  std::string udf(20 * 2048, '\0');
  for (auto [sector, id] : {std::pair{16, "BEA01"}, {17, "NSR02"}, {18, "TEA01"}}) {
    udf.replace(size_t(sector) * 2048 + 1, 5, id);
    udf[size_t(sector) * 2048 + 6] = '\1';
  }
  dir.WriteFile("udf.img", udf);
  dir.WriteFile("small.img", std::string(4096, '\0'));
  dir.WriteFile("zeros.img", std::string(40 * 2048, '\0'));
  EXPECT_EQ(IsoDiskReader::Open(dir / "udf.img").error, IsoError::kUdfOnly);
  EXPECT_EQ(IsoDiskReader::Open(dir / "small.img").error, IsoError::kNotIso);
  EXPECT_EQ(IsoDiskReader::Open(dir / "zeros.img").error, IsoError::kNotIso);
}

}  // namespace
}  // namespace qx
