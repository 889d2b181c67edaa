// qxfind's filters, its list of disks and where it looks for catalogs, over catalogs that
// qxcat wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/display_width.h"
#include "qxfind/catalog_fixture.h"

namespace qx::test {
namespace {

using Paths = std::vector<std::string>;

// The paths of the files a run showed, from its hit lines ("Box D, disk 1, label DATES: /old.txt
// 10  2019-06-01 12:00"), in their order.
Paths ShownPaths(const std::string& output) {
  Paths paths;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find(": ") + 2;
    paths.push_back(line.substr(start, line.find("  ", start) - start));
  }
  return paths;
}

// Box D, written once for each test by qxcat.
class FindFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog_ = WriteCatalog(root_, BoxDDisks(), BoxDKeys());
    ASSERT_FALSE(HasFailure());
  }

  TempDir root_;
  std::string catalog_;
};

TEST_F(FindFilterTest, FiltersPassFilesBySizeAndTimeAndGoWithThePattern) {
  struct Case {
    std::vector<std::string> args;
    Paths found;  // in the catalog's order
  };
  const std::string athens = "/αθήνα.txt";
  const std::string road = "/ΟΔΟΣ.txt";
  const std::string cafe = "/cafe\u0301.txt";
  const std::string odd = "/odd\xff\"\\,name.txt";
  const Case cases[] = {
      // More than 100 MiB; less than 1 KiB by the bytes themselves, the empty file included.
      {{"--size", "+100M", "*"}, {"/big.iso"}},
      {{"--size", "-1k", "*"}, {cafe, "/empty.txt", odd, "/old.txt", road, athens}},
      // Plain N: the size rounded up to whole units is N.
      {{"--size", "2k", "*"}, {"/newyear.txt"}},
      {{"--size", "1k", "*"}, {cafe, odd, "/old.txt", road, athens}},
      {{"--size", "2048c", "*"}, {"/newyear.txt"}},
      {{"--size", "0", "*"}, {"/empty.txt"}},
      {{"--size", "+149M", "--size=-151M", "*"}, {"/big.iso"}},
      {{"--size", "+1G", "*"}, {}},
      // --newer is the minute given or later, --older before it; a date alone is its 00:00.
      {{"--newer", "2024-01-01", "*"},
       {"/big.iso", cafe, "/empty.txt", "/newyear.txt", odd, road, athens}},
      {{"--older", "2024-01-01", "*"}, {"/old.txt"}},
      {{"--newer", "2024-01-01 00:01", "--older", "2025-03-01T08:31", "*"}, {"/big.iso"}},
      {{"--older", "2025-03-01 08:30", "--newer=2020-01-01", "*"}, {"/newyear.txt"}},
      // With the pattern, in any order before the catalogs.
      {{"--size", "-1k", "OLD"}, {"/old.txt"}},
      {{"*.txt", "--older", "2020-01-01"}, {"/old.txt"}},
      {{"--newer", "2026-01-01", "*.iso"}, {}},
      // Greek capitals and small letters alike, and a name in either Unicode form.
      {{"ΑΘΉΝΑ"}, {athens}},
      {{"οδος"}, {road}},
      {{"café"}, {cafe}},
      {{"CAFÉ.TXT"}, {cafe}},
      {{"\xff\""}, {odd}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    args.push_back(catalog_);
    BatchResult result = RunQxfind(args);
    EXPECT_EQ(ShownPaths(result.output), c.found) << result.output;
    EXPECT_EQ(result.status, (ExitStatus{c.found.empty() ? 1 : 0, 0}));
  }
}

TEST_F(FindFilterTest, UsageErrorsNameWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--size", "+1T", "*"}, "--size: not a size: '+1T' (for example +100M, -1k, 20c)"},
      {{"--size", "1.5M", "*"}, "--size: not a size: '1.5M'"},
      {{"--size", "99999999999999999999", "*"}, "--size: not a size"},
      {{"--newer", "2024-02-30", "*"}, "--newer: not a date: '2024-02-30'"},
      {{"--older", "2024-01-01 24:00", "*"}, "--older: not a date"},
      {{"*", "--newer"}, "--newer needs a value"},
      {{"--tsv", "--json"}, "only one of --tsv, --json and --csv may be given"},
      {{"--disks", "--size", "+1M"}, "--disks lists whole disks"},
      {{"--disks", "--unread"}, "--unread and --disks may not be given together"},
      {{"--size", "+1M"}, "no pattern given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BatchResult result = RunQxfind(c.args);
    EXPECT_EQ(result.status, (ExitStatus{2, 0}));
    EXPECT_TRUE(result.output.starts_with("qxfind: " + c.message)) << result.output;
  }
}

TEST_F(FindFilterTest, DisksAreListedWithTheirFilesAndBytes) {
  // Box A's third disk has no label and a file of eleven digits.
  TempDir boxA;
  const std::string catalogA = WriteCatalog(boxA, BoxADisks(), BoxAKeys());
  ASSERT_FALSE(HasFailure());
  BatchResult table = RunQxfind({"--disks", catalog_, catalogA});
  EXPECT_EQ(table.status, (ExitStatus{0, 0}));
  EXPECT_EQ(table.output,
            "Title  Disk  Label   Files        Bytes  Comment\n"
            "Box D     1  DATES       8    157288472\n"
            "Box D     2  EMPTY       0            0\n"
            "Box A     1  PHOTOS      3           13  Camera card\n"
            "Box A     2  MUSIC       4           10  Songs — 2026\n"
            "Box A     3              3  12345678904\n");

  BatchResult tsv = RunQxfind({"--disks", "--tsv", catalog_});
  EXPECT_EQ(tsv.output, "catalog_file\ttitle\tdisk_number\tlabel\tdisk_comment\tfiles\tbytes\n" +
                            catalog_ + "\tBox D\t1\tDATES\t\t8\t157288472\n" + catalog_ +
                            "\tBox D\t2\tEMPTY\t\t0\t0\n");
  BatchResult json = RunQxfind({"--disks", "--json", catalogA});
  EXPECT_NE(json.output.find("{\"catalog\": \"" + catalogA +
                             "\", \"title\": \"Box A\", \"disk\": 3, \"label\": null, "
                             "\"disk_comment\": null, \"files\": 3, \"bytes\": 12345678904}\n"),
            std::string::npos)
      << json.output;
}

TEST_F(FindFilterTest, CatalogsComeFromTheArgumentsThenQxfindCatalogsThenCatalogTxt) {
  // A folder of catalogs: Box D twice under catalog names, and files that are no catalog's.
  TempDir shelf;
  const std::string bytes = root_.ReadFile("work/Catalog.txt");
  shelf.WriteFile("Catalog.txt", bytes);
  shelf.WriteFile("Catalog-b.txt", bytes);
  shelf.WriteFile("Catalog.bak", "not read");
  shelf.WriteFile("notes.txt", "not read");
  std::filesystem::create_directories(shelf / "sub");
  shelf.WriteFile("sub/Catalog.txt", "not read");
  TempDir boxA;
  const std::string catalogA = WriteCatalog(boxA, BoxADisks(), BoxAKeys());
  ASSERT_FALSE(HasFailure());

  auto catalogsRead = [&](const std::vector<std::string>& args, const std::string& variable) {
    BatchOptions options;
    options.args = args;
    options.workDir = root_ / "work";
    if (!variable.empty()) options.env = {{"QXFIND_CATALOGS", variable}};
    BatchResult result = RunBatch(QxfindPath(), options);
    EXPECT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
    Paths files;
    std::istringstream rows(result.output);
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
      std::string file = row.substr(0, row.find('\t'));
      if (files.empty() || files.back() != file) files.push_back(file);
    }
    return files;
  };
  EXPECT_EQ(catalogsRead({"--tsv"}, shelf.Path() + "::" + catalogA),
            (Paths{shelf / "Catalog-b.txt", shelf / "Catalog.txt", catalogA}));
  EXPECT_EQ(catalogsRead({"--tsv", shelf.Path() + "/"}, catalogA),
            (Paths{shelf / "Catalog-b.txt", shelf / "Catalog.txt"}));
  EXPECT_EQ(catalogsRead({"--tsv"}, ""), (Paths{"Catalog.txt"}));
}

TEST(QxfindHelpTest, TheHelpFitsEightyColumns) {
  BatchResult help = RunQxfind({"--help"});
  EXPECT_EQ(help.status, (ExitStatus{0, 0}));
  std::istringstream lines(help.output);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_LE(DisplayWidth(line), 80u) << line;
  EXPECT_NE(help.output.find("--size"), std::string::npos);
}

}  // namespace
}  // namespace qx::test
