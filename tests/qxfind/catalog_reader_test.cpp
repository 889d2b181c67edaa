// The catalog reader on catalogs laid out by hand: the line kinds that a run seldom writes, and
// the line named for each way a file stops being a catalog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "catalog/catalog_layout.h"
#include "qxfind/catalog_reader.h"
#include "support/fixture_disk.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using test::CatalogHeading;
using test::CatalogLines;
using test::kRule;

// An entry line of a file in dir (shorter than 39 characters) with a listing line.
std::string Entry(const std::string& dir, const std::string& listing) {
  return dir + std::string(39 - dir.size(), ' ') + listing;
}

const std::string kReadme = "README   TXT        30 2026-12-23 14:48";

// What the reader gave: one text per file, or the error.
struct Reading {
  std::vector<std::string> entries;
  CatalogReading ending;
};

Reading Read(const std::string& bytes) {
  Reading reading;
  reading.ending = ReadCatalog(bytes, [&](const CatalogEntry& entry) {
    std::string text = std::string(entry.title) + "|" + std::string(entry.diskNumber) + "|" +
                       (entry.labeled ? std::string(entry.label) : "-") + "|" +
                       std::string(entry.diskComment) + "|";
    AppendShortPath(text, entry);
    text += "|" + std::string(entry.listing.realPath) + "|" + std::string(entry.comment);
    reading.entries.push_back(text);
  });
  return reading;
}

TEST(CatalogReaderTest, LineKindsThatRunsSeldomWrite) {
  std::vector<std::string> lines = CatalogHeading("  Two  ");
  lines.insert(lines.end(),
               {
                   // A disk without files.
                   "",
                   kRule,
                   "",
                   "   Disk Number 10 of   Two  ",
                   "   Disk is labeled: ",
                   "",
                   "   Disk Comment:  odd ",
                   "",
                   Entry("\\", kReadme),
                   "Comment:  a comment that starts with a blank, long enough to start at column 1",
                   // A file the listing knew no time for.
                   Entry("\\", "NOTIME   DAT         1" + std::string(17, ' ') + "  /notime.dat"),
                   "",
                   kRule,
               });
  std::string first = CatalogLines(lines);
  // A second catalog joined to the first, with LF line ends only and no catalog end.
  std::string second = "\n   CATALOG ENTITLED: Three\n\n" + kRule + "\n" + kRule +
                       "\n\n   Disk Number 1 of Three\n   No label found on this disk.\n\n" +
                       Entry("\\DOS", "FORMAT   COM         7 2026-12-23 14:48") + "\n";
  Reading reading = Read(first + second);
  EXPECT_EQ(reading.ending.ending, CatalogEnding::kCutBeforeEnd);
  EXPECT_EQ(reading.entries, (std::vector<std::string>{
                                 "  Two  |10|| odd |\\README.TXT|| a comment that starts with a "
                                 "blank, long enough to start at column 1",
                                 "  Two  |10|| odd |\\NOTIME.DAT|/notime.dat|",
                                 "Three|1|-||\\DOS\\FORMAT.COM||",
                             }));
}

TEST(CatalogReaderTest, NamesTheFirstLineThatIsNotACatalogLine) {
  const std::string longPath = "\\" + std::string(44, 'D');
  struct Case {
    std::string name;
    std::vector<std::string> entries;  // the lines after the heading
    size_t line;                       // the line named
  };
  const Case cases[] = {
      {"listing line out of place", {Entry("\\", "README TXT  30 2026-12-23 14:48")}, 10},
      {"two comment lines", {Entry("\\", kReadme), "   Comment: one", "   Comment: two"}, 12},
      {"long path without its listing line", {longPath, "   Comment: one"}, 11},
      {"long path holding a blank", {"\\" + std::string(30, 'D') + " " + std::string(30, 'E')}, 10},
      {"real path without its two blanks", {Entry("\\", kReadme + " /README.TXT")}, 10},
      {"text after the disk's end", {Entry("\\", kReadme), "", "more text"}, 12},
      {"disk break without its number", {"", kRule, "", "   Disk Number X of T"}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = CatalogHeading("T");
    lines.insert(lines.end(), c.entries.begin(), c.entries.end());
    Reading reading = Read(CatalogLines(lines));
    EXPECT_EQ(reading.ending.ending, CatalogEnding::kNotACatalog);
    EXPECT_EQ(reading.ending.lineNumber, c.line) << reading.ending.expected;
  }
}

// The short paths of the files a reading of the file at path gives for the clue.
std::vector<std::string> ShortPathsWithClue(const std::string& path, std::string_view clue,
                                            CatalogReading& ending) {
  std::vector<std::string> found;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ending = ReadCatalogFile(
      fd,
      [&](const CatalogEntry& entry) {
        found.emplace_back();
        AppendShortPath(found.back(), entry);
      },
      clue);
  ::close(fd);
  return found;
}

// A clue in any line of a file, in any case, gives the file; a file whose lines lack it is
// passed over, and the reading still ends where the catalog stops being one. Fillers put one
// clue across the reader's first block and the next.
TEST(CatalogReaderTest, GivesOnlyTheFilesWhoseLinesHoldTheClue) {
  std::vector<std::string> lines = CatalogHeading("T");
  auto filler = [&](size_t i, size_t realPathLength) {
    lines.push_back(Entry("\\FILL", "F" + std::to_string(1000000 + i) +
                                        " TXT        30 2026-12-23 " + "14:48  /" +
                                        std::string(realPathLength, 'x')));
  };
  size_t bytes = CatalogLines(lines).size();
  const std::string across =
      Entry("\\", "ACROSS~1 TXT        30 2026-12-23 14:48  /The Sunset across.txt");
  const size_t clueInLine = across.find("Sunset");
  for (size_t i = 0; bytes + 400 < kCatalogBlockSize; ++i) {
    filler(i, 20);
    bytes += lines.back().size() + 2;
  }
  // One more filler of the length that puts the clue's third byte at the block's start.
  const size_t fillerBytes = CatalogLines({lines.back()}).size() - 20;
  filler(9999, kCatalogBlockSize - 3 - clueInLine - bytes - fillerBytes);
  ASSERT_EQ(CatalogLines(lines).size() + clueInLine + 3, kCatalogBlockSize);
  lines.insert(
      lines.end(),
      {across, Entry("\\", "PLAIN    TXT        30 2026-12-23 14:48"),
       Entry("\\SUNSET", "PLAIN    TXT        30 2026-12-23 14:48"),
       "\\PHOTOS\\" + std::string(40, 'P'),
       std::string(39, ' ') + "BEACH~1  JPG         3 2026-12-23 14:48  /Beach at SUNSET.jpg",
       Entry("\\", "NOTE     TXT         1 2026-12-23 14:48"),
       std::string(20, ' ') + "Comment: the sunSet seen from the pier",
       Entry("\\", "OTHER    TXT         1 2026-12-23 14:48"), "not a catalog line"});
  test::TempDir dir;
  const std::string path = dir.Path() + "/Catalog.txt";
  test::WriteWholeFile(path, CatalogLines(lines));
  CatalogReading withClue;
  CatalogReading without;
  EXPECT_EQ(ShortPathsWithClue(path, "sunset", withClue),
            (std::vector<std::string>{"\\ACROSS~1.TXT", "\\SUNSET\\PLAIN.TXT",
                                      "\\PHOTOS\\" + std::string(40, 'P') + "\\BEACH~1.JPG",
                                      "\\NOTE.TXT"}));
  EXPECT_EQ(ShortPathsWithClue(path, "", without).front(), "\\FILL\\F1000000.TXT");
  EXPECT_EQ(withClue.ending, CatalogEnding::kNotACatalog);
  EXPECT_EQ(withClue.lineNumber, without.lineNumber);
  EXPECT_EQ(withClue.lineNumber, lines.size());
}

// A clue whose letters stand on every line, with near misses packed beside the real places
// (several to sixteen bytes), gives exactly the files that hold it.
TEST(CatalogReaderTest, ClueAmongNearMissesOnEveryLine) {
  std::vector<std::string> lines = CatalogHeading("T");
  const std::string listing = "FILE0123 TXT         1 2026-12-23 14:48  /";
  const std::vector<std::string> realPaths = {"file0 file01 fil file0.txt",
                                              "file0file01fiLE00.txt",
                                              "fffffffffffffffffile00",
                                              "FILE0FILE0FILE0FILE0FILE0",
                                              "x.file00",
                                              "FiLe0 0 file0_0 FILE00",
                                              "ile00 file 00 f ile00 file0",
                                              "FILE00"};
  for (size_t i = 0; i < 400; ++i) {
    const std::string& realPath = realPaths[i % realPaths.size()];
    lines.push_back(Entry("\\D" + std::to_string(i), listing + realPath));
  }
  lines.insert(lines.end(), {"", kRule});
  std::vector<std::string> found;
  CatalogReading ending = ReadCatalog(
      CatalogLines(lines),
      [&](const CatalogEntry& entry) { found.emplace_back(entry.listing.realPath); }, "file00");
  EXPECT_EQ(ending.ending, CatalogEnding::kWhole);
  std::vector<std::string> expected;
  for (size_t i = 0; i < 400; ++i) {
    const std::string& realPath = realPaths[i % realPaths.size()];
    std::string small = "/";
    for (char c : realPath)
      small += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (small.find("file00") != std::string::npos) expected.push_back("/" + realPath);
  }
  EXPECT_EQ(found, expected);
}

// The entry lines the reader takes without reading their fields, while no line of their file
// holds the clue, are entry lines the full reading takes, with the same fields once a comment
// line holds the clue; lines laid out otherwise are left to the full reading, which takes some
// of them and refuses the others.
TEST(CatalogReaderTest, PlainEntryLinesAreOnesTheFullReadingTakes) {
  struct Case {
    std::string line;
    bool plain;     // whether IsPlainEntryLine takes it
    bool accepted;  // whether the full reading takes it
  };
  // A folder name of five columns in six bytes, its listing from the entry column.
  const std::string utf8Line =
      "\\CAF\xc3\xa9" + std::string(34, ' ') + "MENU     TXT         1 2026-12-23 14:48";
  const Case cases[] = {
      {Entry("\\DOS", "FORMAT   COM         7 2026-12-23 14:48"), true, true},
      {Entry("\\", "A~1      TXT        30 2026-12-23 14:48  /a b  .txt"), true, true},
      {Entry("\\", "README             300 2026-12-23 14:48  /README"), true, true},
      {Entry("\\", "AB       TX          1 2026-12-23 14:48  /\xc3\xa9.tx"), true, true},
      {Entry("\\", "PHOTOS       <DIR>     2026-12-23 14:48  /Photos"), true, true},
      {Entry("\\", "OLD      ISO1234567890 2026-12-23 14:48  /old.iso"), true, true},
      {Entry("\\", "BIG      ISO 1234567890 2026-12-23 14:48  /big.iso"), false, true},
      {Entry("\\", "BIGGER   ISO 12345678901 2026-12-23 14:48"), false, true},
      {Entry("\\", "NOTIME   DAT         1" + std::string(17, ' ') + "  /notime.dat"), false, true},
      {Entry("\\", "LONG     TXT         1 2026-12-23 14:48:59"), false, true},
      {Entry("\\", "SHORT    TXT         1 26-12-23 14:48"), false, true},
      {utf8Line, false, true},
      {Entry("\\", "BAD      T X         1 2026-12-23 14:48"), false, false},
      {Entry("\\", "BAD       TX         1 2026-12-23 14:48"), false, false},
      {Entry("\\", "BAD      TXT     1   1 2026-12-23 14:48"), false, false},
      {Entry("\\", "BAD      TXT           2026-12-23 14:48"), false, false},
      {Entry("\\", "BAD      TXT         1 2026-12-23 14:48 /one blank"), false, false},
      {Entry("\\", "BAD      TXT         1 2026-12-23 14:48   /three"), false, false},
      {Entry("\\", "BAD      TXT         1 2026-12-23 14:48  "), false, false},
      {Entry("\\", "BADNAME1TXT          1 2026-12-23 14:48"), false, false},
      {Entry("\\", " BAD     TXT         1 2026-12-23 14:48"), false, false},
      {Entry("\\", "BAD      TXT         1 2026-12-23 "), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsPlainEntryLine(c.line), c.plain);
    std::vector<std::string> lines = CatalogHeading("T");
    lines.insert(lines.end(), {c.line, std::string(40, ' ') + "Comment: zz", "", kRule});
    const std::string bytes = CatalogLines(lines);
    auto fields = [&](std::string_view clue, std::vector<std::string>& found) {
      return ReadCatalog(
          bytes,
          [&](const CatalogEntry& entry) {
            std::string text;
            AppendShortPath(text, entry);
            const ListingFields& listing = entry.listing;
            for (std::string_view field :
                 {listing.size, listing.date, listing.time, listing.realPath, entry.comment})
              text.append("|").append(field);
            found.push_back(text);
          },
          clue);
    };
    std::vector<std::string> withClue;
    std::vector<std::string> without;
    const CatalogReading clueEnding = fields("zz", withClue);
    const CatalogReading ending = fields("", without);
    EXPECT_EQ(ending.ending, c.accepted ? CatalogEnding::kWhole : CatalogEnding::kNotACatalog);
    EXPECT_EQ(clueEnding.ending, ending.ending);
    EXPECT_EQ(clueEnding.lineNumber, ending.lineNumber);
    EXPECT_EQ(withClue, without);
    EXPECT_EQ(without.size(), c.accepted ? 1u : 0u);
  }
}

// A file whose lines meet the end of the reader's block (its entry line cut by it, the block
// ending after it, its comment line cut by it) is given whole: folder, real path and comment.
TEST(CatalogReaderTest, AFileIsGivenWholeWhereverItsLinesMeetTheBlockEnd) {
  const std::string entry =
      Entry("\\EDGE\\FOLDER", "EDGE     TXT        30 2026-12-23 14:48  /Edge/of the block.txt");
  const std::string comment = std::string(40, ' ') + "Comment: at the block's end";
  for (size_t cut : {size_t{1}, size_t{30}, entry.size(), entry.size() + 2, entry.size() + 30}) {
    SCOPED_TRACE(cut);
    std::vector<std::string> lines = CatalogHeading("T");
    const size_t heading = CatalogLines(lines).size();
    const std::string fillerStart = Entry("\\", "FILL     TXT        30 2026-12-23 14:48  /");
    const size_t fillerBytes = kCatalogBlockSize - cut - heading - fillerStart.size() - 2;
    lines.push_back(fillerStart + std::string(fillerBytes, 'x'));
    // The next block, read into the same memory, holds no byte of the file.
    lines.insert(lines.end(), {entry, comment, fillerStart + std::string(kCatalogBlockSize, 'y'),
                               Entry("\\", kReadme), "", kRule});
    ASSERT_EQ(CatalogLines(lines).find(entry), kCatalogBlockSize - cut);
    test::TempDir dir;
    const std::string path = dir.Path() + "/Catalog.txt";
    test::WriteWholeFile(path, CatalogLines(lines));
    std::vector<std::string> found;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CatalogReading ending = ReadCatalogFile(fd, [&](const CatalogEntry& file) {
      std::string text;
      AppendShortPath(text, file);
      text += "|" + std::string(file.listing.realPath) + "|" + std::string(file.comment);
      found.push_back(text);
    });
    ::close(fd);
    EXPECT_EQ(ending.ending, CatalogEnding::kWhole);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1], "\\EDGE\\FOLDER\\EDGE.TXT|/Edge/of the block.txt|at the block's end");
    EXPECT_EQ(found[3], "\\README.TXT||");
  }
}

}  // namespace
}  // namespace qx
