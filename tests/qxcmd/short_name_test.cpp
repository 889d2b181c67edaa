#include "qxcmd/short_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "qxcmd/fat_image.h"

namespace qx {
namespace {

// The names of one directory and the short names they must get, in the same order.
struct ShortNameCase {
  std::vector<std::string> names;
  std::vector<std::string> shortNames;
};

TEST(ShortNameTest, AssignsEachDirectoryItsShortNames) {
  const ShortNameCase cases[] = {
      {{"README.TXT", "~~~.12", "A", "12345678.123"},
       {"README.TXT", "~~~.12", "A", "12345678.123"}},
      {{"readme.txt"}, {"README.TXT"}},
      // A case-only difference: the upper-case name sorts first and keeps the form.
      {{"readme.txt", "README.TXT"}, {"README~1.TXT", "README.TXT"}},
      {{"Meeting Notes.markdown", "Holiday Photos 2026"}, {"MEETIN~1.MAR", "HOLIDA~1"}},
      {{"a.b.c", "A.", "a b", "lost+found", " .x y"}, {"AB~1.C", "A", "AB~1", "LOST_F~1", "~1.XY"}},
      // Bytes that are no UTF-8 are one "_" each.
      {{"\xFF\xFE"}, {"__~1"}},
      // An own short name is settled first, though a longer name sorts before it.
      {{"ABCDEFGHI", "ABCDEF~1"}, {"ABCDEF~2", "ABCDEF~1"}},
      {{std::string(251, 'x') + ".txt"}, {"XXXXXX~1.TXT"}},
  };
  for (const ShortNameCase& row : cases) {
    EXPECT_EQ(AssignShortNames(row.names), row.shortNames) << row.names.front();
  }
}

using test::BatchOptions;
using test::BatchResult;
using test::ExitStatus;
using test::TempDir;

// Runs the mtools program `name` with `args`, its code page 437 as ours is by default.
void RunMtools(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  dir.WriteFile("mtoolsrc", "DEFAULT_CODEPAGE=437\n");
  BatchOptions options;
  options.args = args;
  options.splitError = true;
  options.env = {
      {"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLSRC", dir.Path() + "/mtoolsrc"}, {"LC_ALL", "C.UTF-8"}};
  BatchResult result = test::RunBatch("/usr/bin/" + name, options);
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << name << ": " << result.error;
}

// The short name that mcopy stores for a file called `name` on a fresh floppy, as the FAT
// reader reads it back.
std::string McopyShortName(const std::string& name) {
  TempDir dir;
  dir.WriteFile(name, "x");
  const std::string image = dir.Path() + "/floppy.img";
  RunMtools(dir, "mformat", {"-C", "-f", "1440", "-i", image, "::"});
  RunMtools(dir, "mcopy", {"-i", image, dir.Path() + "/" + name, "::"});
  std::unique_ptr<FatVolume> volume = test::OpenFatImage(image);
  if (!volume) return "";
  static const CodePage codePage = *CodePage::Named("437");
  for (const FatEntry& entry : ReadFatRoot(*volume, codePage).entries) {
    if (!entry.IsLabel()) return entry.shortName;
  }
  return "";
}

TEST(ShortNameTest, ComponentsMatchShortNamesWithoutRegardToCase) {
  // component, short name, whether they match, whether they are the same ASCII.
  const struct {
    std::string_view component;
    std::string_view shortName;
    bool matches;
    bool sameAscii;
  } cases[] = {
      {"FOLDER~1", "FOLDER~1", true, true},
      {"folder~1", "FOLDER~1", true, true},
      {"FOLDER~1", "FOLDER~2", false, false},
      {"FOLDER~1", "FOLDER~10", false, false},
      {"DOC", "DOCS", false, false},
      {"", "", true, true},
      {"caf\xC3\xA9", "CAF\xC3\x89", true, false},
      {"caf\xC3\xA9", "CAFE", false, false},
      {"\xFF", "\xFF", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " / " + std::string(c.shortName));
    EXPECT_EQ(ShortNameMatches(c.component, c.shortName), c.matches);
    EXPECT_EQ(ShortNameMatches(c.shortName, c.component), c.matches);
    EXPECT_EQ(SameAsciiIgnoringCase(c.component, c.shortName), c.sameAscii);
  }
}

TEST(ShortNameTest, MadeUpNamesAreTheOnesMcopyStores) {
  struct Case {
    std::string name;
    std::string shortName;
    // What mcopy stores where it goes its own way; empty where it stores the same.
    std::string mcopy;
  };
  const Case cases[] = {
      {"caf\u00e9.txt", "CAF\u00c9.TXT", ""},
      {"stra\u00dfe.txt", "STRA\u00dfE.TXT", ""},  // no capital in the code page
      {"\u00f1.\u00f1", "\u00d1.\u00d1", ""},
      {"name. ", "NAME", ""},
      {"a..b", "A~1.B", ""},
      {"ab.cd.ef", "ABCD~1.EF", ""},
      {"  lead.txt", "LEAD~1.TXT", ""},
      {"a b.c d", "AB~1.CD", ""},
      {"abc.d\u00e9fg", "ABC~1.D\u00c9F", ""},
      // mcopy spells a character the code page lacks in letters it has; the FAT driver of
      // Linux, as here, makes it "_" and the name one with a number.
      {"x\u00d7y.txt", "X_Y~1.TXT", "XxY.TXT"},
      {"\u65e5\u672c\u8a9e.txt", "___~1.TXT", "___.TXT"},
      // A letter whose capital the code page lacks: kept as it is, where mcopy drops the accent.
      {"\u00e1nos.txt", "\u00e1NOS.TXT", "ANOS.TXT"},
      // Trailing dots are dropped before the name is shortened, as the FAT driver of Linux
      // drops them from the name itself; mcopy keeps them in the long name.
      {"name...", "NAME", "NAME~1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AssignShortNames({row.name}), std::vector<std::string>{row.shortName});
    // A directory's listing keeps the short names it made.
    std::vector<ShortName> kept;
    AssignShortNameNumbers(
        1, [&](size_t) -> std::string_view { return row.name; }, &kept);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ShownShortName(kept[0]), row.shortName);
    EXPECT_EQ(McopyShortName(row.name), row.mcopy.empty() ? row.shortName : row.mcopy);
  }
}

TEST(ShortNameTest, NumbersPastNineShortenTheBase) {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'k'; ++c)
    names.push_back(std::string("longname_") + c);
  std::vector<std::string> shortNames = AssignShortNames(names);
  EXPECT_EQ(shortNames[0], "LONGNA~1");
  EXPECT_EQ(shortNames[8], "LONGNA~9");
  EXPECT_EQ(shortNames[9], "LONGN~10");
  EXPECT_EQ(shortNames[10], "LONGN~11");
}

TEST(ShortNameTest, SameDirectoryGivesSameNamesInAnyOrder) {
  std::vector<std::string> names = {"Zeta file", "alpha beta", "Alpha Beta", "ALPHAB~1"};
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  std::vector<std::string> forward = AssignShortNames(names);
  std::vector<std::string> backward = AssignShortNames(reversed);
  EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);
  EXPECT_EQ(forward, (std::vector<std::string>{"ZETAFI~1", "ALPHAB~3", "ALPHAB~2", "ALPHAB~1"}));
}

// The short names by the rules alone: own short names first, then for each other name in byte
// order the smallest number from 1 whose BASE~N.EXT no entry has taken.
std::vector<std::string> PlainSearch(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> shortNames(names.size());
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    std::optional<ShortName> own = OwnShortName(names[i]);
    if (own && taken.insert(std::string(own->View())).second) shortNames[i] = own->View();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (uint32_t number = 1; shortNames[i].empty(); ++number) {
      std::string candidate(ShortNameFor(names[i], number).View());
      if (taken.insert(candidate).second) shortNames[i] = candidate;
    }
  }
  return shortNames;
}

TEST(ShortNameTest, SimilarNamesGetTheSmallestFreeNumbers) {
  // Bases that differ only from their fifth or sixth character on share every BASE~N from 10
  // or 100 on; case twins, and own short names holding some of those numbers, sit among them.
  std::vector<std::string> names;
  char name[32];
  for (int i = 0; i < 1300; ++i) {
    std::snprintf(name, sizeof name, "file%05d.txt", i * 7919 % 30000);
    names.push_back(name);
    if (i % 3 == 0) {
      std::snprintf(name, sizeof name, "FILE%05d.TXT", i * 7919 % 30000);
      names.push_back(name);
    }
  }
  // Without the own short names holding "~" no generated name can meet a taken one.
  std::vector<std::string> withoutTildes = names;
  for (const char* own : {"FILE0~10.TXT", "FILE0~12.TXT", "FILE~100.TXT", "FILE~101.TXT",
                          "FILE01~1.TXT", "FIL~1000.TXT", "file~15.txt", "a b~1"}) {
    names.push_back(own);
  }
  for (std::vector<std::string>* set : {&names, &withoutTildes}) {
    std::vector<std::string> expected = PlainSearch(*set);
    std::sort(set->begin(), set->end());
    EXPECT_EQ(AssignShortNames(*set), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "FIL~1001.TXT"), expected.end());
    // The short names kept as they are made are the same ones.
    std::vector<ShortName> kept;
    AssignShortNameNumbers(
        set->size(), [&](size_t position) -> std::string_view { return (*set)[position]; }, &kept);
    ASSERT_EQ(kept.size(), set->size());
    for (size_t i = 0; i < set->size(); ++i)
      EXPECT_EQ(ShownShortName(kept[i]), expected[i]) << (*set)[i];
  }
}

}  // namespace
}  // namespace qx
