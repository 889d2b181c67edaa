// qxfind --tsv read back by another program: Python's csv module with a tab as the delimiter
// must see the header and, once the escapes are undone, every field as the catalog holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxfind/catalog_fixture.h"

namespace qx::test {
namespace {

// Reads tab-separated values on standard input with the csv module, undoes the four escapes
// and writes each row's fields separated by 0x1F, each row ended by 0x1E. Any other escape
// stops it with an error.
const std::string kReader = R"(
import csv, io, sys
ESCAPES = {'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}
def unescape(field):
    out, i = [], 0
    while i < len(field):
        if field[i] == '\\':
            out.append(ESCAPES[field[i + 1]])
            i += 2
        else:
            out.append(field[i])
            i += 1
    return ''.join(out)
text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', errors='surrogateescape', newline='')
rows = csv.reader(text, delimiter='\t', quoting=csv.QUOTE_NONE)
for row in rows:
    line = '\x1f'.join(unescape(field) for field in row) + '\x1e'
    sys.stdout.buffer.write(line.encode('utf-8', 'surrogateescape'))
)";

using Row = std::vector<std::string>;

TEST(TsvOutputTest, PythonsCsvModuleReadsEveryFieldBack) {
  TempDir root;
  const std::string catalog = WriteCatalog(root, BoxADisks(), BoxAKeys());
  ASSERT_FALSE(::testing::Test::HasFailure());
  // A catalog file whose name needs the escapes itself.
  const std::string oddName = root / "box\tA\\copy.txt";
  root.WriteFile("box\tA\\copy.txt", root.ReadFile("work/Catalog.txt"));

  BatchResult tsv = RunQxfind({"--tsv", catalog, oddName});
  ASSERT_EQ(tsv.status, (ExitStatus{0, 0})) << tsv.output;
  EXPECT_EQ(tsv.output.find('\r'), std::string::npos);
  ASSERT_TRUE(tsv.output.ends_with("\n"));

  const std::string python = FindOnPath("python3").value_or("");
  ASSERT_FALSE(python.empty()) << "python3 is not installed";
  BatchOptions options;
  options.args = {"-c", kReader};
  options.input = tsv.output;
  BatchResult parsed = RunBatch(python, options);
  ASSERT_EQ(parsed.status, (ExitStatus{0, 0})) << parsed.output;

  const std::vector<Row> rows = SeparatedRecords(parsed.output);
  ASSERT_EQ(rows.size(), 1u + 2 * 10) << parsed.output;
  EXPECT_EQ(rows[0], (Row{"catalog_file", "title", "disk_number", "label", "disk_comment",
                          "short_path", "real_path", "size", "date", "time", "comment", "unread"}));
  for (const Row& row : rows)
    EXPECT_EQ(row.size(), 12u);
  // Rows of the second catalog, whose file name holds a tab and a backslash.
  EXPECT_EQ(rows[13], (Row{oddName, "Box A", "1", "PHOTOS", "Camera card",
                           "\\HOLIDA~1\\BEACHA~1.JPE", "/Holiday Photos 2026/Beach at Sunset.jpeg",
                           "3", "2026-05-01", "10:00", "Ísland, sumar 2026", ""}));
  EXPECT_EQ(rows[14], (Row{oddName, "Box A", "2", "MUSIC", "Songs — 2026",
                           "\\BACKUPS\\2026\\JANUARY\\WEEK01\\MONDAY\\REPORTS\\SALES.XLS", "", "2",
                           "2026-05-01", "10:00", "Quarterly figures", ""}));
  EXPECT_EQ(rows[15][6], "/Björk/Homogenic/Jóga.flac");
  EXPECT_EQ(rows[16][6], "/Two  Blanks.txt");
  EXPECT_EQ(rows[18], (Row{oddName, "Box A", "3", "", "", "\\BIG.IMG", "", "12345678901",
                           "2026-05-01", "10:00", "", ""}));
  EXPECT_EQ(rows[19][10],
            "Comment: Disk Number 9 of Box A, a comment that looks like lines of a catalog");
  // The first catalog's rows are the same but for the file.
  for (size_t i = 1; i <= 10; ++i) {
    EXPECT_EQ(rows[i][0], catalog);
    EXPECT_EQ(Row(rows[i].begin() + 1, rows[i].end()),
              Row(rows[i + 10].begin() + 1, rows[i + 10].end()));
  }
}

}  // namespace
}  // namespace qx::test
