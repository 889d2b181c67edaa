// The real qxcat in an 80 x 25 pseudo-terminal, with the keys sent as xterm, tmux and screen
// send them: the title typed with the editing keys is the title the catalog is given.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// The bytes a terminal sends for the keys the cases press, with the cursor keys and the keypad
// in the application mode that the program switches them to.
struct TerminalKeys {
  const char* term;
  std::string home;
  std::string end;
  std::string left;
  std::string ins;
  std::string del;
  std::string ctrlLeft;
  std::string ctrlRight;
  std::string keypadEnter;
};

const TerminalKeys kTerminals[] = {
    {"xterm", "\033OH", "\033OF", "\033OD", "\033[2~", "\033[3~", "\033[1;5D", "\033[1;5C",
     "\033OM"},
    {"tmux-256color", "\033[1~", "\033[4~", "\033OD", "\033[2~", "\033[3~", "\033[1;5D",
     "\033[1;5C", "\033OM"},
    {"screen", "\033[1~", "\033[4~", "\033OD", "\033[2~", "\033[3~", "\033[1;5D", "\033[1;5C",
     "\033OM"},
};

// Names the terminal in test failures.
void PrintTo(const TerminalKeys& keys, std::ostream* out) {
  *out << keys.term;
}

struct LineCase {
  const char* name;
  std::function<std::string(const TerminalKeys&)> keys;  // typed at the title, Enter included
  std::string title;
  int bells;
};

const LineCase kCases[] = {
    {"Alt-x beeps and changes nothing", [](const TerminalKeys&) { return "abc\033xc\r"; }, "abcc",
     1},
    {"Home, then typing overwrites", [](const TerminalKeys& k) { return "abc" + k.home + "x\r"; },
     "xbc", 0},
    {"Home, Backspace deletes the first character",
     [](const TerminalKeys& k) { return "abc" + k.home + "\177\r"; }, "bc", 0},
    {"End", [](const TerminalKeys& k) { return "abc" + k.home + k.end + "d\r"; }, "abcd", 0},
    {"Del", [](const TerminalKeys& k) { return "abc" + k.home + k.del + "\r"; }, "bc", 0},
    {"Ins inserts", [](const TerminalKeys& k) { return "abc" + k.left + k.left + k.ins + "x\r"; },
     "axbc", 0},
    {"Ctrl-Left and Ctrl-Right move by words",
     [](const TerminalKeys& k) {
       return "one two" + k.ctrlLeft + k.ctrlLeft + k.ctrlRight + "X\r";
     },
     "one Xwo", 0},
    {"keypad Enter accepts the line", [](const TerminalKeys& k) { return "ab" + k.keypadEnter; },
     "ab", 0},
    {"unknown sequences change nothing",
     [](const TerminalKeys&) { return "ab\033[99~\033[202~\033[1;2;3A\033OEc\r"; }, "abc", 0},
    {"older Ctrl-Left and Ctrl-Right",
     [](const TerminalKeys&) { return "one two\033[5D\033[5D\033[5CX\r"; }, "one Xwo", 0},
};

// The title line of a catalog, without its centring blanks; "" when there is none.
std::string CatalogTitle(const std::string& catalog) {
  const std::string mark = "CATALOG ENTITLED: ";
  size_t start = catalog.find(mark);
  if (start == std::string::npos) return "";
  start += mark.size();
  return catalog.substr(start, catalog.find("\r\n", start) - start);
}

// A run on a disk of one file, in a scratch working directory.
class LineKeysTest : public ::testing::TestWithParam<TerminalKeys> {
 protected:
  void SetUp() override { WriteFixtureDisk(disk_, {ReadmeFile()}); }

  StartOptions Options(const char* term) const {
    std::map<std::string, std::string> env = DriveAEnvironment(disk_.Path(), "WORK");
    env["TERM"] = term;
    return {.env = env, .workDir = work_.Path()};
  }

  // Answers the disk prompt and declines another disk; returns the catalog's title.
  std::string FinishRun(PtyScreen& screen) {
    BeginDisk(screen, 1);
    EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0})) << screen.Dump();
    ExpectTerminalRestored(screen);
    return CatalogTitle(work_.ReadFile("Catalog.txt"));
  }

  TempDir disk_;
  TempDir work_;
};

TEST_P(LineKeysTest, EditingKeysActOnTheTitle) {
  const TerminalKeys& terminal = GetParam();
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each run writes a catalog of its own.
    std::filesystem::remove(work_ / "Catalog.txt");
    PtyScreen screen;
    ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(terminal.term)));
    ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
    screen.Settle();
    const int bellsBefore = screen.Bells();
    ASSERT_TRUE(screen.Send(c.keys(terminal)));
    EXPECT_EQ(FinishRun(screen), c.title);
    EXPECT_EQ(screen.Bells() - bellsBefore, c.bells);
  }
}

TEST_P(LineKeysTest, CursorShapeFollowsTheModeWhileTheLineIsTyped) {
  const TerminalKeys& terminal = GetParam();
  // screen's description has no cursor style, yet the terminal type is known to take one.
  const CursorShape overwrite = CursorShape::kUnderline;
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(terminal.term)));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  screen.Settle();
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.Shape(), overwrite);
  // While it runs, keypad Enter and the cursor keys send their application-mode sequences.
  EXPECT_TRUE(screen.KeypadApplicationMode());
  EXPECT_TRUE(screen.CursorKeysApplicationMode());
  ASSERT_TRUE(screen.Send("ab" + terminal.ins));
  screen.Settle();
  EXPECT_EQ(screen.Shape(), CursorShape::kBlock);
  ASSERT_TRUE(screen.Send(terminal.ins));
  screen.Settle();
  EXPECT_EQ(screen.Shape(), overwrite);
  ASSERT_TRUE(screen.Send("\r"));
  EXPECT_EQ(FinishRun(screen), "ab");
  EXPECT_EQ(screen.Shape(), CursorShape::kBlock) << "the style is put back at the end";
}

TEST_P(LineKeysTest, EnterTypedBeforeTheProgramStartsTakesTheTitle) {
  PtyScreen screen;
  // The keys reach the terminal while it still converts Enter into a line feed.
  ASSERT_TRUE(screen.Start("/bin/sh", {"-c", "sleep 1; exec \"$0\"", QxcatPath()},
                           Options(GetParam().term)));
  ASSERT_TRUE(screen.Send("annWork\r"));
  EXPECT_EQ(FinishRun(screen), "Work");
}

TEST_P(LineKeysTest, EscapeTypedBeforeTheProgramStartsClearsTheLine) {
  PtyScreen screen;
  ASSERT_TRUE(screen.Start("/bin/sh", {"-c", "sleep 1; exec \"$0\"", QxcatPath()},
                           Options(GetParam().term)));
  ASSERT_TRUE(screen.Send("annwrong\033right\r"));
  EXPECT_EQ(FinishRun(screen), "right");
}

TEST_P(LineKeysTest, EscapeTypedWhileTheDiskIsListedClearsTheComment) {
  // An interpreter that takes a second for each listing keeps the run busy.
  TempDir bin;
  bin.WriteFile("slow-qxcmd", "#!/bin/sh\nsleep 1\nexec '" + QxcmdPath() + "' \"$@\"\n");
  std::filesystem::permissions(bin / "slow-qxcmd", std::filesystem::perms::owner_all);
  StartOptions options = Options(GetParam().term);
  options.env["COMSPEC"] = bin / "slow-qxcmd";
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, options));
  ASSERT_TRUE(AnswerQuestions(screen, {.fileComments = "y", .title = "Busy"}));
  ASSERT_TRUE(BeginDisk(screen, 1));
  // Typed while the disk is listed, 100 ms a key, and read only at the comment's line.
  for (std::string_view keys : {"first", "\033", "second", "\r"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(screen.Send(keys));
  }
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0})) << screen.Dump();
  const std::string catalog = work_.ReadFile("Catalog.txt");
  EXPECT_NE(catalog.find("second"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("first"), std::string::npos) << catalog;
}

TEST_P(LineKeysTest, LeftOverASlowLink) {
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(GetParam().term)));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  ASSERT_TRUE(screen.Send("abc"));
  // 60 ms between the bytes of Left; the x then overwrites the c.
  for (char byte : GetParam().left) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(screen.Send(std::string(1, byte)));
  }
  ASSERT_TRUE(screen.Send("x\r"));
  EXPECT_EQ(FinishRun(screen), "abx");
}

TEST_P(LineKeysTest, PasteOfSeveralLinesGoesIntoTheTitleOnly) {
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(GetParam().term)));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  ASSERT_TRUE(screen.Send("\033[200~First line\r\nSecond line\r\033[201~"));
  ASSERT_TRUE(screen.WaitForText("First line Second line")) << screen.Dump();
  screen.Settle();
  EXPECT_TRUE(screen.WaitForText(Dialogue::kTitlePrompt, std::chrono::milliseconds(0)))
      << "the run still waits for the title\n"
      << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));
  // A paste answers neither the disk prompt nor the another-disk question.
  const std::string diskPrompt = "Press any key to begin processing of Disk 1 ...";
  ASSERT_TRUE(screen.WaitForText(diskPrompt)) << screen.Dump();
  ASSERT_TRUE(screen.Send("\033[200~n\r\033[201~"));
  screen.Settle();
  EXPECT_TRUE(screen.WaitForText(diskPrompt, std::chrono::milliseconds(0))) << screen.Dump();
  ASSERT_TRUE(screen.Send(" "));
  ASSERT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
  ASSERT_TRUE(screen.Send("\033[200~y\033[201~"));
  screen.Settle();
  EXPECT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion, std::chrono::milliseconds(0)))
      << screen.Dump();
  ASSERT_TRUE(screen.Send("n"));
  EXPECT_EQ(screen.WaitExit(), (ExitStatus{0, 0})) << screen.Dump();
  ExpectTerminalRestored(screen);
  EXPECT_EQ(CatalogTitle(work_.ReadFile("Catalog.txt")), "First line Second line ");
}

TEST_P(LineKeysTest, CharacterOfSeveralBytesAnswersOneQuestion) {
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(GetParam().term)));
  ASSERT_TRUE(screen.WaitForText(Dialogue::kDriveQuestion)) << screen.Dump();
  // The file comment question takes the whole character; the disk one still waits.
  ASSERT_TRUE(screen.Send("a\xC3\xA9"));
  ASSERT_TRUE(screen.WaitForText(Dialogue::kDiskCommentQuestion)) << screen.Dump();
  screen.Settle();
  EXPECT_EQ(screen.RowText(4), Dialogue::kDiskCommentQuestion) << screen.Dump();
  ASSERT_TRUE(screen.Send("n"));
  ASSERT_TRUE(screen.WaitForText(Dialogue::kTitlePrompt)) << screen.Dump();
  ASSERT_TRUE(screen.Send("\r"));
  EXPECT_EQ(FinishRun(screen), "Untitled Catalog");
}

INSTANTIATE_TEST_SUITE_P(Terminals, LineKeysTest, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<TerminalKeys>& info) {
                           std::string name = info.param.term;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace qx::test
