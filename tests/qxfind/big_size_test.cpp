// Files of a gigabyte and more, given their size sparsely: the catalog that qxcat writes keeps a
// blank between the extension and a size of ten digits or more, through the built-in
// interpreter and the spawned qxcmd alike, and qxfind reads every such size back.
#include <gtest/gtest.h>

#include <string>

#include "qxfind/catalog_fixture.h"

namespace qx::test {
namespace {

// The entry line of a root file with these listing columns, with CR LF.
std::string RootEntry(const std::string& columns) {
  return "\\" + std::string(38, ' ') + columns + "\r\n";
}

TEST(BigSizeTest, LongSizesKeepABlankBeforeThemAndAreReadBack) {
  TempDir disk;
  const time_t t = FixtureTime();
  WriteFixtureDisk(disk, {{"DISC.ISO", "", t, 1500000000},
                          {"Holiday Disc.iso", "", t, 12345678901},
                          {"NINE.BIN", "", t, 999999999}});
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string disc = "DISC     ISO 1500000000 2026-05-01 10:00";
  const std::string holiday = "HOLIDA~1 ISO 12345678901 2026-05-01 10:00  /Holiday Disc.iso";
  const std::string nine = "NINE     BIN 999999999 2026-05-01 10:00";

  TempDir spawnedWork;
  TempDir builtInWork;
  BatchResult spawned = RunOnPlace(spawnedWork, disk.Path(), true);
  ASSERT_EQ(spawned.status, (ExitStatus{0, 0})) << spawned.output;
  BatchResult builtIn = RunOnPlace(builtInWork, disk.Path(), false);
  ASSERT_EQ(builtIn.status, (ExitStatus{0, 0})) << builtIn.output;
  const std::string catalog = spawnedWork.ReadFile("Catalog.txt");
  EXPECT_EQ(builtInWork.ReadFile("Catalog.txt"), catalog);
  EXPECT_NE(catalog.find(RootEntry(disc) + RootEntry(holiday) + RootEntry(nine)), std::string::npos)
      << catalog;

  const std::string where = "Untitled Catalog, disk 1, no label: ";
  BatchResult found = RunQxfind({"*.is?", spawnedWork / "Catalog.txt"});
  EXPECT_EQ(found.status, (ExitStatus{0, 0}));
  EXPECT_EQ(found.output, where + "\\DISC.ISO  1500000000  2026-05-01 10:00\n" + where +
                              "/Holiday Disc.iso  12345678901  2026-05-01 10:00\n");

  BatchResult tsv = RunQxfind({"--tsv", spawnedWork / "Catalog.txt"});
  EXPECT_EQ(tsv.status, (ExitStatus{0, 0}));
  for (const char* size : {"1500000000", "12345678901", "999999999"})
    EXPECT_NE(tsv.output.find(std::string("\t") + size + "\t2026-05-01\t10:00"), std::string::npos)
        << tsv.output;
}

}  // namespace
}  // namespace qx::test
