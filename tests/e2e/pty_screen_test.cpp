// The terminal harness itself, run on small programs that every system has.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/pty_screen.h"

namespace qx::test {
namespace {

TEST(PtyScreenTest, ShowsWhatAProgramDrawsAndHowItEnds) {
  PtyScreen screen;
  ASSERT_TRUE(screen.Start("/usr/bin/printf", {"caf\\303\\251\\n\\033[3;5Hworld\\033[?25l"}));
  std::optional<ExitStatus> status = screen.WaitExit();
  ASSERT_TRUE(status.has_value()) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_EQ(screen.RowText(1), "café") << screen.Dump();
  EXPECT_EQ(screen.RowText(2), "");
  EXPECT_EQ(screen.RowText(3), "    world");
  EXPECT_EQ(screen.ColumnOf(3, "world"), 5);
  EXPECT_EQ(screen.Cursor(), (ScreenPos{3, 10}));
  EXPECT_FALSE(screen.CursorVisible());
}

// The modes that change what keys send, as a full-screen program sets them and puts them back.
TEST(PtyScreenTest, TellsTheKeypadAndCursorKeyModes) {
  for (bool application : {true, false}) {
    PtyScreen screen;
    ASSERT_TRUE(screen.Start("/usr/bin/printf", {application ? "\\033[?1h\\033=" : ""}));
    ASSERT_TRUE(screen.WaitExit().has_value()) << screen.Dump();
    EXPECT_EQ(screen.KeypadApplicationMode(), application);
    EXPECT_EQ(screen.CursorKeysApplicationMode(), application);
  }
}

// cat sends back what it reads, so a cursor position query typed at it reaches the emulator,
// whose answer the terminal then echoes: proof that queries are answered.
TEST(PtyScreenTest, AnswersTerminalQueriesAndTakesKeys) {
  TempDir dir;
  PtyScreen screen;
  ASSERT_TRUE(
      screen.Start("/bin/cat", {}, {.env = {}, .workDir = dir.Path(), .rows = 10, .cols = 40}));
  ASSERT_TRUE(screen.Send("\x1b[6n\r"));
  EXPECT_TRUE(screen.WaitForText("^[[2;1R")) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r\x04"));
  std::optional<ExitStatus> status = screen.WaitExit();
  ASSERT_TRUE(status.has_value()) << screen.Dump();
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

TEST(PtyScreenTest, ReportsAProgramThatCannotStart) {
  PtyScreen screen;
  bool started = true;
  EXPECT_NONFATAL_FAILURE(started = screen.Start("/nonexistent/program", {}), "No such file");
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace qx::test
