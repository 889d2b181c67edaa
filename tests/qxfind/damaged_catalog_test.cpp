// qxfind on catalogs that are not whole or not plain: a catalog cut off by a failed run,
// control characters in names and labels from a catalog made by hand, and a catalog larger than
// the memory qxfind may take.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog_layout.h"
#include "qxfind/catalog_fixture.h"
#include "qxfind/catalog_reader.h"
#include "qxfind/entry_format.h"
#include "support/pty_screen.h"

namespace qx::test {
namespace {

// The number of the line that starts at or holds bytes[at], counted from 1.
size_t LineAt(const std::string& bytes, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at; ++i)
    line += bytes[i] == '\n';
  return line;
}

// A run of qxfind with its standard error apart.
BatchResult RunSplit(const std::vector<std::string>& args) {
  BatchOptions options;
  options.args = args;
  options.splitError = true;
  return RunBatch(QxfindPath(), options);
}

// A catalog cut off names the line where it stops, and says so even when nothing is found; a
// piece of a line is never taken for a file. The status still tells whether a file was found.
TEST(DamagedCatalogTest, ACutCatalogIsNamedWhereItStops) {
  TempDir root;
  WriteCatalog(root, BoxADisks(), BoxAKeys());
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string bytes = root.ReadFile("work/Catalog.txt");
  const std::string imgLine =
      "Box A, disk 1, label PHOTOS: \\DCIM\\100CANON\\IMG_0001.JPG  4  2026-05-01 10:00  "
      "Comment: Sunset over the bay\n";
  const std::string readmeLine =
      "Box A, disk 3, no label: \\README.TXT  2  2026-05-01 10:00  Comment: Start here\n";
  const std::string inLine = "the catalog was cut off here, in the middle of this line";
  const std::string beforeEnd = "the catalog was cut off here: its end rule is missing";
  const size_t endRule = bytes.size() - (2 + kRule.size() + 2);
  struct Case {
    const char* what;
    size_t length;  // the bytes kept
    std::string pattern;
    std::string found;
    std::string message;  // empty for a whole catalog
  };
  const Case cases[] = {
      {"whole", bytes.size(), "readme", readmeLine, ""},
      // "/Holiday Photos 2026/Beach at Sun" would pass for a real path of its own.
      {"in the middle of an entry line", bytes.find("Beach at Sun") + 12, "sunset", imgLine,
       inLine},
      {"after the last file, before the end rule", endRule, "readme", readmeLine, beforeEnd},
      {"nothing found", endRule, "found nowhere", "", beforeEnd},
      {"after the empty line before the end rule", endRule + 2, "readme", readmeLine, beforeEnd},
      {"in the middle of the end rule", bytes.size() - 10, "readme", readmeLine, inLine},
      {"between two disks", bytes.rfind('\n', bytes.find("Disk Number 2")) + 1, "img_0001", imgLine,
       beforeEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = bytes.substr(0, c.length);
    root.WriteFile("cut.txt", cut);
    BatchResult result = RunSplit({c.pattern, root / "cut.txt"});
    EXPECT_EQ(result.output, c.found);
    EXPECT_EQ(result.status, (ExitStatus{c.found.empty() ? 1 : 0, 0}));
    const std::string line = std::to_string(LineAt(cut, cut.size()));
    EXPECT_EQ(result.error, c.message.empty() ? ""
                                              : "qxfind: " + root / "cut.txt" + ", line " + line +
                                                    ": " + c.message + "\n");
  }
}

// A catalog made by hand with ESC, C1 controls (U+009B, and a lone byte 0x9B), DEL and BEL in
// its title, label, a real path and a comment, beside UTF-8 whose bytes fall in the C1 range.
std::string ControlCatalog() {
  std::vector<std::string> lines = CatalogHeading("Box\x1b[7mA",
                                                  "L\xc2\x9b"
                                                  "2J");
  lines.insert(lines.end(), {"\\" + std::string(38, ' ') +
                                 "A~1      TXT         1 2026-05-01 10:00  /a\x1b[31mred\x7f\x9b"
                                 "—ẞ.txt",
                             std::string(65, ' ') + "Comment: bell\a", "", kRule});
  return CatalogLines(lines);
}

TEST(DamagedCatalogTest, ControlCharactersAreShownAsQuestionMarksOnATerminal) {
  TempDir root;
  root.WriteFile("Catalog.txt", ControlCatalog());
  PtyScreen screen;
  StartOptions options;
  options.cols = 120;
  options.workDir = root.Path();
  ASSERT_TRUE(screen.Start(QxfindPath(), {"red"}, options));
  EXPECT_EQ(screen.WaitExit(), (ExitStatus{0, 0}));
  EXPECT_EQ(screen.RowText(1),
            "Box?[7mA, disk 1, label L?2J: /a?[31mred??—ẞ.txt  1  2026-05-01 10:00  Comment: bell?")
      << screen.Dump();
  EXPECT_EQ(screen.RowText(2), "") << screen.Dump();

  // Into a pipe the bytes go as the catalog holds them; --tsv escapes them wherever it writes.
  BatchResult piped = RunSplit({"red", root / "Catalog.txt"});
  EXPECT_EQ(piped.output,
            "Box\x1b[7mA, disk 1, label L\xc2\x9b"
            "2J: /a\x1b[31mred\x7f\x9b—ẞ.txt  1  2026-05-01 10:00  Comment: bell\a\n");
  BatchResult tsv = RunSplit({"--tsv", root / "Catalog.txt"});
  EXPECT_EQ(tsv.output, std::string(kTsvHeader) + root / "Catalog.txt" +
                            "\tBox\\x1b[7mA\t1\tL\\xc2\\x9b2J\t\t\\\\A~1.TXT\t"
                            "/a\\x1b[31mred\\x7f\\x9b—ẞ.txt\t1\t2026-05-01\t10:00\tbell\\x07\t\n");
}

// Writes a catalog of about `bytes` bytes: disks of entry lines whose real paths grow and shrink,
// so that lines fall across the reader's blocks at every place, comment lines, and one real path
// longer than several blocks.
std::string LargeCatalog(size_t bytes) {
  std::vector<std::string> lines = CatalogHeading("Large", "BIG");
  std::string catalog = CatalogLines(lines);
  char listing[64];
  for (int file = 0; catalog.size() < bytes; ++file) {
    if (file % 50000 == 49999) {
      catalog += "\r\n" + kRule + "\r\n\r\n   Disk Number " + std::to_string(file / 50000 + 2) +
                 " of Large\r\n   No label found on this disk.\r\n\r\n";
    }
    std::snprintf(listing, sizeof listing, "F%07d TXT %9d 2026-05-01 10:00  /", file, file);
    const size_t pathLength = file == 1234 ? 3 * kCatalogBlockSize : file % 311;
    std::string folder = "\\D" + std::to_string(file % 17);
    folder.resize(kEntryListingStart, ' ');
    catalog += folder + listing + std::string(pathLength, 'p') + std::to_string(file) + "\r\n";
    if (file % 3 == 0)
      catalog += std::string(60, ' ') + "Comment: " + std::to_string(file) + "\r\n";
  }
  return catalog + "\r\n" + kRule + "\r\n";
}

// qxfind under an address space far smaller than the catalog reads all of it, row for row as
// the reader gives the catalog held whole in memory.
TEST(DamagedCatalogTest, ACatalogLargerThanTheAddressSpaceIsReadWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  constexpr size_t kLimit = 32 << 20;
  TempDir root;
  const std::string catalog = LargeCatalog(kLimit + (8 << 20));
  const std::string path = root / "Catalog.txt";
  root.WriteFile("Catalog.txt", catalog);
  std::string expected(kTsvHeader);
  CatalogReading reading =
      ReadCatalog(catalog, [&](const CatalogEntry& entry) { AppendTsvRow(expected, path, entry); });
  ASSERT_EQ(reading.ending, CatalogEnding::kWhole);

  BatchOptions options;
  options.args = {"--as=" + std::to_string(kLimit), QxfindPath(), "--tsv", path};
  options.splitError = true;
  BatchResult result = RunBatch("/usr/bin/prlimit", options);
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << result.error;
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.output == expected)
      << result.output.size() << " bytes, not " << expected.size();
}

}  // namespace
}  // namespace qx::test
