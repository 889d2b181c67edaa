#include "qxcmd/short_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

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
  for (const char* own : {"FILE0~10.TXT", "FILE0~12.TXT", "FILE~100.TXT", "FILE~101.TXT",
                          "FILE01~1.TXT", "FIL~1000.TXT", "file~15.txt", "a b~1"}) {
    names.push_back(own);
  }
  std::vector<std::string> expected = PlainSearch(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(AssignShortNames(names), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "FIL~1001.TXT"), expected.end());
}

}  // namespace
}  // namespace qx
