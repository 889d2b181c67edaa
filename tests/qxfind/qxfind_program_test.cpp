// qxfind over catalogs that qxcat wrote: what each pattern finds, several catalogs at once,
// and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/display_width.h"
#include "qxfind/catalog_fixture.h"

namespace qx::test {
namespace {

// The line of each file of Box A that a case below finds.
const std::string kImg1 =
    "Box A, disk 1, label PHOTOS: \\DCIM\\100CANON\\IMG_0001.JPG  4  2026-05-01 10:00  "
    "Comment: Sunset over the bay\n";
const std::string kImg2 =
    "Box A, disk 1, label PHOTOS: \\DCIM\\100CANON\\IMG_0002.JPG  6  2026-05-01 10:00\n";
const std::string kBeach =
    "Box A, disk 1, label PHOTOS: /Holiday Photos 2026/Beach at Sunset.jpeg  3  2026-05-01 10:00  "
    "Comment: Ísland, sumar 2026\n";
const std::string kSales =
    "Box A, disk 2, label MUSIC: \\BACKUPS\\2026\\JANUARY\\WEEK01\\MONDAY\\REPORTS\\SALES.XLS  2  "
    "2026-05-01 10:00  Comment: Quarterly figures\n";
const std::string kJoga =
    "Box A, disk 2, label MUSIC: /Björk/Homogenic/Jóga.flac  5  2026-05-01 10:00  "
    "Comment: Björk – Jóga\n";
const std::string kBlanks = "Box A, disk 2, label MUSIC: /Two  Blanks.txt  1  2026-05-01 10:00\n";
const std::string kSong =
    "Box A, disk 2, label MUSIC: /音乐/歌.mp3  2  2026-05-01 10:00  Comment: 中文歌曲\n";
const std::string kBig = "Box A, disk 3, no label: \\BIG.IMG  12345678901  2026-05-01 10:00\n";
const std::string kFake =
    "Box A, disk 3, no label: /Comment: fake.txt  1  2026-05-01 10:00  Comment: Comment: Disk "
    "Number 9 of Box A, a comment that looks like lines of a catalog\n";
const std::string kReadme =
    "Box A, disk 3, no label: \\README.TXT  2  2026-05-01 10:00  Comment: Start here\n";

// Box A, written once for each test by qxcat.
class QxfindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog_ = WriteCatalog(root_, BoxADisks(), BoxAKeys());
    ASSERT_FALSE(HasFailure());
  }

  TempDir root_;
  std::string catalog_;
};

TEST_F(QxfindProgramTest, EachPatternFindsItsFilesByNamePathOrComment) {
  struct Case {
    std::string pattern;
    std::string found;  // the lines written, in the catalog's order
  };
  const Case cases[] = {
      // A piece of the real path, and of a comment.
      {"sunset", kImg1 + kBeach},
      // Upper-case names have no real path; the short name with its dot is the name.
      {"IMG_0001.JPG", kImg1},
      {"img_000?.jpg", kImg1 + kImg2},
      // A wildcard matches one of the texts whole: the short path here, the real name below.
      {"\\dcim\\*", kImg1 + kImg2},
      {"*.jpe", kBeach},
      {"beach*", kBeach},
      {"*.JPEG", kBeach},
      // Case apart in UTF-8 too, and ? is one character however many bytes it takes.
      {"BJÖRK", kJoga},
      {"j?ga.flac", kJoga},
      {"歌", kSong},
      {"中文", kSong},
      // A path part of 40 characters or more stands alone on the line before the listing line.
      {"reports\\sales", kSales},
      {"WEEK01", kSales},
      // Two blanks inside a real path belong to it.
      {"two  blanks", kBlanks},
      {"big.img", kBig},
      // Lines that only look like catalog lines are names and comments like any other.
      {"disk number", kFake},
      {"comment:", kFake},
      {"start HERE", kReadme},
      // Disk comments, titles and labels are not searched.
      {"camera card", ""},
      {"music", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    BatchResult result = RunQxfind({c.pattern, catalog_});
    EXPECT_EQ(result.output, c.found);
    EXPECT_EQ(result.status, (ExitStatus{c.found.empty() ? 1 : 0, 0}));
  }
}

TEST_F(QxfindProgramTest, SeveralCatalogsAreSearchedInTurnAndCatalogTxtIsTheDefault) {
  TempDir boxB;
  const std::string catalogB =
      WriteCatalog(boxB, {{"NOTES", {{"SUNSET.TXT", "evening\n", FixtureTime()}}}}, "annBox B\n n");
  ASSERT_FALSE(HasFailure());
  const std::string sunsetB = "Box B, disk 1, label NOTES: \\SUNSET.TXT  8  2026-05-01 10:00\n";

  BatchResult both = RunQxfind({"SUNSET", catalogB, catalog_});
  EXPECT_EQ(both.output, sunsetB + kImg1 + kBeach);
  EXPECT_EQ(both.status, (ExitStatus{0, 0}));

  BatchResult plain = RunQxfind({"sunset"}, std::filesystem::path(catalogB).parent_path());
  EXPECT_EQ(plain.output, sunsetB);
  EXPECT_EQ(plain.status, (ExitStatus{0, 0}));
}

// As grep: 0 when something was found, 1 when nothing was, 2 after an error, which names the
// file (and the line, for a file that is not a catalog) while the other files are still read.
TEST_F(QxfindProgramTest, ExitStatusesAndErrorMessages) {
  const std::string bytes = root_.ReadFile("work/Catalog.txt");
  // The catalog with its 13th line (the first file's comment line) spoiled.
  std::string spoiled = bytes;
  size_t line13 = 0;
  for (int i = 1; i < 13; ++i)
    line13 = spoiled.find('\n', line13) + 1;
  spoiled.replace(line13, spoiled.find('\r', line13) - line13, "stray text");
  root_.WriteFile("spoiled.txt", spoiled);
  root_.WriteFile("notes.txt", "Shopping list\r\nmilk\r\n");
  root_.WriteFile("empty.txt", "");
  root_.WriteFile("blank.txt", "\r\n");
  root_.WriteFile("word.txt", "Shopping");
  // A file of 100 GB of zeros, and so without a line end, takes no memory to be told apart.
  root_.WriteFile("sparse.img", "");
  std::filesystem::resize_file(root_ / "sparse.img", uintmax_t{100} << 30);
  const std::string missing = root_ / "missing.txt";

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> parts;  // what the output holds
  };
  const Case cases[] = {
      {{"readme", catalog_}, 0, {kReadme}},
      {{"nothing like it", catalog_}, 1, {}},
      {{"readme", missing, catalog_},
       2,
       {"qxfind: " + missing + ": No such file or directory\n", kReadme}},
      // A folder stands for its Catalog*.txt files; this one holds none.
      {{"x", root_.Path()},
       2,
       {"qxfind: " + root_.Path() + ": no catalog (Catalog*.txt) in this folder\n"}},
      {{"x", root_ / "spoiled.txt"},
       2,
       {"qxfind: " + root_ / "spoiled.txt" +
        ", line 13: not a catalog: expected an entry line, a comment line, a reason line or an "
        "empty "
        "line\n"}},
      {{"x", root_ / "notes.txt"},
       2,
       {"notes.txt, line 1: not a catalog: expected the catalog's heading"}},
      // The line named is the file's own, however few lines it has.
      {{"x", root_ / "empty.txt"}, 2, {"empty.txt, line 1: not a catalog"}},
      {{"x", root_ / "blank.txt"}, 2, {"blank.txt, line 1: not a catalog"}},
      {{"x", root_ / "word.txt"}, 2, {"word.txt, line 1: not a catalog"}},
      {{"x", root_ / "sparse.img"},
       2,
       {"sparse.img, line 1: not a catalog: a line longer than 1048576 bytes\n"}},
      {{}, 2, {"qxfind: no pattern given\nUsage: qxfind PATTERN"}},
      {{"--tsx", catalog_}, 2, {"qxfind: unexpected argument '--tsx'\n"}},
      {{"--", "--tsx", catalog_}, 1, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    SCOPED_TRACE(line);
    BatchResult result = RunQxfind(c.args);
    EXPECT_EQ(result.status, (ExitStatus{c.status, 0})) << result.output;
    if (c.parts.empty()) {
      EXPECT_EQ(result.output, "");
    }
    for (const std::string& part : c.parts)
      EXPECT_NE(result.output.find(part), std::string::npos) << result.output;
  }
}

// The folder of short names, "\" and names of up to 8 letters and digits joined by "\", whose
// text is `length` characters long; `branch` starts every name, so branches stay apart.
std::string ShortFolderOfLength(char branch, size_t length) {
  std::string folder;
  size_t left = length;
  int part = 0;
  auto add = [&](size_t nameLength) {
    std::string name = branch + std::to_string(part++);
    name.resize(nameLength, 'X');
    folder += "\\" + name;
    left -= nameLength + 1;
  };
  while (left >= 11)
    add(8);
  if (left == 10) add(4);
  add(left - 1);
  return folder;
}

TEST(QxfindLongPathTest, EveryFileOfAFolderWithALongPathPartIsFound) {
  // The catalog's file column counts modulo 256, so path parts from 256 characters on come
  // round below the entry column; each must still end its line before the listing line.
  const size_t lengths[] = {39, 40, 255, 256, 280, 295, 296, 511, 512};
  TempDir disk;
  std::vector<FixtureFile> files;
  std::vector<std::string> folders;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    const std::string folder = ShortFolderOfLength(static_cast<char>('A' + i), lengths[i]);
    ASSERT_EQ(folder.size(), lengths[i]);
    std::string path = folder.substr(1);
    std::replace(path.begin(), path.end(), '\\', '/');
    files.push_back({path + "/F" + std::to_string(lengths[i]) + ".TXT", "x", FixtureTime()});
    folders.push_back(folder);
  }
  WriteFixtureDisk(disk, files);
  TempDir work;
  const std::string catalog = WholeCatalog(disk.Path(), "LONG");
  work.WriteFile("Catalog.txt", catalog);
  for (size_t i = 0; i < std::size(lengths); ++i) {
    const std::string base = "F" + std::to_string(lengths[i]);
    const std::string name = base + ".TXT";
    SCOPED_TRACE(name);
    const std::string listing = base + std::string(8 - base.size(), ' ') + " TXT";
    const std::string entry = lengths[i] < 40
                                  ? folders[i] + std::string(39 - lengths[i], ' ') + listing
                                  : folders[i] + "\r\n" + std::string(39, ' ') + listing;
    EXPECT_NE(catalog.find("\r\n" + entry), std::string::npos) << catalog;
    BatchResult found = RunQxfind({name}, work.Path());
    EXPECT_EQ(found.status, (ExitStatus{0, 0})) << found.output;
    EXPECT_EQ(found.output, "Untitled Catalog, disk 1, label LONG: " + folders[i] + "\\" + name +
                                "  1  2026-05-01 10:00\n");
  }
}

TEST(QxfindLongPathTest, TheEntryColumnCountsCharactersNotBytes) {
  // Folders named in two-byte characters: a path part of 30 characters in 54 bytes stands at
  // column 40 by characters, and one of 40 characters reaches the column and stands alone.
  const std::string kE = "\u00c9";  // two bytes
  struct Case {
    std::vector<size_t> names;  // the characters of each folder's name
    size_t width;               // the path part's characters
  };
  const Case cases[] = {{{8, 8, 8}, 30}, {{8, 8, 8, 7, 1}, 40}};
  TempDir disk;
  std::vector<FixtureFile> files;
  std::vector<std::string> folders;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string path = "D" + std::to_string(i);
    std::string folder = "\\" + path;
    for (size_t length : cases[i].names) {
      std::string name;
      for (size_t c = 0; c < length; ++c)
        name += kE;
      path += "/" + name;
      folder += "\\" + name;
    }
    ASSERT_EQ(DisplayWidth(folder), cases[i].width);
    files.push_back({path + "/F" + std::to_string(i) + ".TXT", "x", FixtureTime()});
    folders.push_back(folder);
  }
  WriteFixtureDisk(disk, files);
  TempDir work;
  const std::string catalog = WholeCatalog(disk.Path(), "WIDE");
  work.WriteFile("Catalog.txt", catalog);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    SCOPED_TRACE(name);
    const std::string listing = "F" + std::to_string(i) + "       TXT";
    const size_t width = cases[i].width;
    const std::string entry = width < 40 ? folders[i] + std::string(39 - width, ' ') + listing
                                         : folders[i] + "\r\n" + std::string(39, ' ') + listing;
    EXPECT_NE(catalog.find("\r\n" + entry), std::string::npos) << catalog;
    BatchResult found = RunQxfind({name}, work.Path());
    EXPECT_EQ(found.status, (ExitStatus{0, 0})) << found.output;
    EXPECT_EQ(found.output, "Untitled Catalog, disk 1, label WIDE: " + folders[i] + "\\" + name +
                                "  1  2026-05-01 10:00\n");
  }
}

}  // namespace
}  // namespace qx::test
