/*
 * Checks the lines of the message about a too small terminal, wrapped to its width, and the size
 * below which it counts as too small.
 */
#include "terminal/size_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

struct NoticeCase {
  int rows;
  int columns;
  std::vector<std::string> lines;
};

TEST(SizeNoticeTest, SaysBothSizesWithinTheTerminalsWidth) {
  // Each sentence starts a new line, and a word wider than the terminal is split: at 6 columns
  // "terminal" gives "termin" and "al". The 24 lines of that case show that the 3 rows do not
  // limit the result.
  const NoticeCase cases[] = {
      {20,
       60,
       {"This terminal is 60 columns by 20 rows.",
        "Quindle Catalog needs at least 80 columns by 24 rows.", "Please make it larger."}},
      {30,
       20,
       {"This terminal is 20", "columns by 30 rows.", "Quindle Catalog", "needs at least 80",
        "columns by 24 rows.", "Please make it", "larger."}},
      {3, 6, {"This", "termin", "al is", "6",      "column", "s by 3", "rows.",  "Quindl",
              "e",    "Catalo", "g",     "needs",  "at",     "least",  "80",     "column",
              "s by", "24",     "rows.", "Please", "make",   "it",     "larger", "."}},
  };
  for (const NoticeCase& c : cases) {
    EXPECT_EQ(SizeNotice(c.rows, c.columns), c.lines) << c.columns << " x " << c.rows;
  }
}

TEST(SizeNoticeTest, TheDialogueNeedsEightyColumnsAndTwentyFourRows) {
  // Exactly 24 by 80 is enough; one row or one column less is not.
  EXPECT_FALSE(TooSmall(24, 80));
  EXPECT_FALSE(TooSmall(25, 132));
  EXPECT_TRUE(TooSmall(23, 80));
  EXPECT_TRUE(TooSmall(25, 79));
}

}  // namespace
}  // namespace qx
