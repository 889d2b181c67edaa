#include "qxcmd/short_name.h"

#include <gtest/gtest.h>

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
      {{"a.b.c", "A.", "a b", "lost+found", " .x y"},
       {"AB~1.C", "A~1", "AB~1", "LOST_F~1", "~1.XY"}},
      {{"caf\xC3\xA9.txt", "\xFF\xFE"}, {"CAF__~1.TXT", "__~1"}},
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

}  // namespace
}  // namespace qx
