// The modes qxcat sets on the terminal, in an 80 x 25 pseudo-terminal under each terminal type
// it knows: the cursor's shapes, bracketed paste and the keypad while it runs, all of them put
// back by every ending and around a suspend, and a terminal it cannot draw on refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// A terminal type and the cursor it shows while a line is typed in overwrite mode.
struct TerminalType {
  const char* term;
  CursorShape overwrite;  // a block where the shape cannot change
};

const TerminalType kTerminals[] = {
    {"xterm-256color", CursorShape::kUnderline},
    {"tmux-256color", CursorShape::kUnderline},
    {"screen", CursorShape::kUnderline},
    {"rxvt-unicode", CursorShape::kUnderline},
    {"linux", CursorShape::kBlock},
};

// Names the terminal in test failures.
void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.term;
}

// The state letter of process pid (R running, S asleep, T stopped ...), or 0.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '\0';
}

// Waits until process pid sleeps, waiting for keys; false after a few seconds.
bool WaitAsleep(PtyScreen& screen, pid_t pid) {
  for (int tries = 0; tries < 500; ++tries) {
    if (ProcessState(pid) == 'S') return true;
    screen.Pump(std::chrono::milliseconds(10));
  }
  return false;
}

// The first child of process pid, or -1.
pid_t FirstChild(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// Waits until the job shell runs qxcat and it waits for keys, with its terminal in raw mode by
// then; gives its process id, or -1 after a few seconds.
pid_t WaitForProgram(PtyScreen& screen) {
  for (int tries = 0; tries < 500; ++tries) {
    const pid_t program = FirstChild(FirstChild(screen.Pid()));
    std::ifstream comm("/proc/" + std::to_string(program) + "/comm");
    std::string name;
    comm >> name;
    if (program > 0 && name == "qxcat" && WaitAsleep(screen, program)) return program;
    screen.Pump(std::chrono::milliseconds(10));
  }
  return -1;
}

// A run on a disk of one file, in a scratch working directory.
class TerminalModesTest : public ::testing::TestWithParam<TerminalType> {
 protected:
  void SetUp() override { WriteFixtureDisk(disk_, {ReadmeFile()}); }

  StartOptions Options(const std::string& comspec = QxcmdPath()) const {
    std::map<std::string, std::string> env = DriveAEnvironment(disk_.Path(), "WORK");
    env["TERM"] = GetParam().term;
    env["COMSPEC"] = comspec;
    return {.env = env, .workDir = work_.Path()};
  }

  // Starts the run and waits at the title, with its cursor and modes shown.
  void StartAtTheTitle(PtyScreen& screen, const std::string& comspec = QxcmdPath()) {
    ASSERT_TRUE(screen.Start(QxcatPath(), {}, Options(comspec)));
    ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
    screen.Settle();
  }

  // Checks the modes of a line input in overwrite mode.
  void ExpectLineModes(const PtyScreen& screen) {
    EXPECT_TRUE(screen.AltScreen() || std::string(GetParam().term) == "linux") << screen.Dump();
    EXPECT_TRUE(screen.CursorVisible()) << screen.Dump();
    EXPECT_EQ(screen.Shape(), GetParam().overwrite) << screen.Dump();
    EXPECT_TRUE(screen.BracketedPaste()) << screen.Dump();
    EXPECT_TRUE(screen.KeypadApplicationMode()) << screen.Dump();
  }

  TempDir disk_;
  TempDir work_;
};

TEST_P(TerminalModesTest, EveryEndingPutsTheTerminalBack) {
  struct Ending {
    const char* name;
    std::string comspec;
    std::function<void(PtyScreen&)> end;
    ExitStatus status;
  };
  const Ending endings[] = {
      {"normal end",
       QxcmdPath(),
       [](PtyScreen& s) {
         s.Send("\r");
         BeginDisk(s, 1);
         DeclineAnotherDisk(s);
       },
       {0, 0}},
      {"failure with its key wait",
       "/bin/true",
       [](PtyScreen& s) {
         s.Send("\r");
         BeginDisk(s, 1);
         ASSERT_TRUE(s.WaitForText(Dialogue::kKeyWait)) << s.Dump();
         AnswerKeyWait(s);
       },
       {53, 0}},
      {"break",
       QxcmdPath(),
       [](PtyScreen& s) {
         s.Send("\x03");
         ASSERT_TRUE(s.WaitForText(Dialogue::kKeyWait)) << s.Dump();
         AnswerKeyWait(s);
       },
       {130, 0}},
      {"termination signal", QxcmdPath(), [](PtyScreen& s) { s.Kill(SIGTERM); }, {143, 0}},
      {"crash", QxcmdPath(), [](PtyScreen& s) { s.Kill(SIGSEGV); }, {-1, SIGSEGV}},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    PtyScreen screen;
    StartAtTheTitle(screen, ending.comspec);
    ExpectLineModes(screen);
    ending.end(screen);
    EXPECT_EQ(screen.WaitExit(), ending.status) << screen.Dump();
    ExpectTerminalRestored(screen);
  }
}

// A shell with job control, as a user's is: it runs qxcat ($0) in a process group of its own
// with the terminal given to it; each of up to two times qxcat is stopped it takes the
// terminal back, says so, and brings qxcat back with fg once a line comes through the named
// pipe $1. (It runs below the session's leader, as a login shell's jobs do, and without a
// loop, which bash leaves when a job stops.)
const char kJobShell[] =
    "set -m; \"$0\"; s=$?; "
    "if jobs %1 >/dev/null 2>&1; then echo suspended 1; read -r _ < \"$1\"; fg %1 >/dev/null; "
    "s=$?; fi; "
    "if jobs %1 >/dev/null 2>&1; then echo suspended 2; read -r _ < \"$1\"; fg %1 >/dev/null; "
    "s=$?; fi; "
    "exit $s";

// Suspends qxcat as Ctrl-Z does in a shell, and once the shell has the terminal back checks
// that it has it as it was; then has the shell bring qxcat back.
void SuspendAndContinue(PtyScreen& screen, int count, const std::string& fifo) {
  screen.SignalForeground(SIGTSTP);
  ASSERT_TRUE(screen.WaitForText("suspended " + std::to_string(count))) << screen.Dump();
  screen.Settle();
  ExpectTerminalRestored(screen);
  EXPECT_TRUE(screen.LineMode()) << "the shell's commands get the terminal's own settings";
  std::ofstream(fifo) << "fg\n";
}

// Keypad Enter as tmux sends it: a line feed unless the keypad is in its application mode.
TEST_P(TerminalModesTest, KeypadEnterWorksBeforeAndAfterASuspend) {
  PtyScreen screen;
  StartOptions options = Options();
  const std::string fifo = work_ / "fg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(screen.Start(
      "/bin/sh", {"-c", "bash -c \"$2\" \"$0\" \"$1\"; exit $?", QxcatPath(), fifo, kJobShell},
      options));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = std::nullopt}));
  screen.Settle();
  ExpectLineModes(screen);
  ASSERT_TRUE(screen.Send("ab"));
  screen.Settle();
  SuspendAndContinue(screen, 1, fifo);
  ASSERT_TRUE(screen.WaitForText(Dialogue::kTitlePrompt)) << screen.Dump();
  screen.Settle();
  ExpectLineModes(screen);
  // Raw mode is back too: the keys arrive at once, unechoed, and Enter is not a line feed.
  ASSERT_TRUE(screen.Send("c" + screen.TmuxKeypadEnter()));
  ASSERT_TRUE(BeginDisk(screen, 1));
  ASSERT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
  screen.Settle();
  SuspendAndContinue(screen, 2, fifo);
  ASSERT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
  screen.Settle();
  EXPECT_TRUE(screen.KeypadApplicationMode()) << screen.Dump();
  // Keypad Enter answers yes, as Enter does.
  ASSERT_TRUE(screen.Send(screen.TmuxKeypadEnter()));
  ASSERT_TRUE(BeginDisk(screen, 2));
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0})) << screen.Dump();
  ExpectTerminalRestored(screen);
  EXPECT_NE(work_.ReadFile("Catalog.txt").find("CATALOG ENTITLED: abc\r\n"), std::string::npos);
}

// Started as the terminal's first program there is no shell to go back to: the kernel does not
// stop it, and the run goes on with the terminal as it had it.
TEST_P(TerminalModesTest, SuspendWithNoShellToGoBackToChangesNothing) {
  PtyScreen screen;
  StartAtTheTitle(screen);
  screen.Kill(SIGTSTP);
  screen.Settle();
  EXPECT_NE(ProcessState(screen.Pid()), 'T');
  ExpectLineModes(screen);
  ASSERT_TRUE(screen.Send("ab" + screen.TmuxKeypadEnter()));
  ASSERT_TRUE(BeginDisk(screen, 1));
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0})) << screen.Dump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalModesTest, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<TerminalType>& info) {
                           std::string name = info.param.term;
                           std::erase(name, '-');
                           return name;
                         });

// With its output redirected the run draws nothing, yet its keys come raw from the terminal:
// a suspend gives the shell the terminal's own settings, and the continue raw mode again.
TEST(RedirectedRunTest, SuspendHandsBackTheSettingsAndTheContinueTakesRawKeys) {
  TempDir disk;
  TempDir work;
  WriteFixtureDisk(disk, {ReadmeFile()});
  const std::string fifo = work / "fg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  work.WriteFile("redirected", "exec \"" + QxcatPath() + "\" > output\n");
  std::filesystem::permissions(work / "redirected", std::filesystem::perms::owner_all);
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(
      "/bin/sh",
      {"-c", "bash -c \"$2\" \"$0\" \"$1\"; exit $?", work / "redirected", fifo, kJobShell},
      {.env = DriveAEnvironment(disk.Path(), "WORK"), .workDir = work.Path()}));
  ASSERT_TRUE(screen.Send("annab"));
  const pid_t program = WaitForProgram(screen);
  ASSERT_GT(program, 0) << screen.Dump();
  SuspendAndContinue(screen, 1, fifo);
  // Keys typed once it runs again; raw, Enter is a carriage return that ends the title.
  ASSERT_TRUE(WaitAsleep(screen, program)) << screen.Dump();
  ASSERT_TRUE(screen.Send("c\r n"));
  EXPECT_EQ(screen.WaitExit(), (ExitStatus{0, 0})) << screen.Dump();
  EXPECT_NE(work.ReadFile("Catalog.txt").find("CATALOG ENTITLED: abc\r\n"), std::string::npos);
}

// Without an alternate screen the shell's prompt follows on the screen the run leaves: after
// the normal end's clear, at its top left.
TEST(LinuxConsoleTest, NormalEndLeavesTheCursorAtTheTopLeft) {
  TempDir disk;
  TempDir work;
  WriteFixtureDisk(disk, {ReadmeFile()});
  std::map<std::string, std::string> env = DriveAEnvironment(disk.Path(), "WORK");
  env["TERM"] = "linux";
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = env, .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen));
  ASSERT_TRUE(BeginDisk(screen, 1));
  EXPECT_EQ(DeclineAnotherDisk(screen), (ExitStatus{0, 0})) << screen.Dump();
  for (int row = 1; row <= screen.Rows(); ++row)
    EXPECT_EQ(screen.RowText(row), "") << screen.Dump();
  EXPECT_EQ(screen.Cursor(), (ScreenPos{1, 1})) << screen.Dump();
}

// A terminal without cursor addressing cannot show the dialogue: the start-up failure.
TEST(DumbTerminalTest, IsRefusedAtStartUp) {
  TempDir work;
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = {{"TERM", "dumb"}}, .workDir = work.Path()}));
  EXPECT_EQ(screen.WaitExit(), (ExitStatus{1, 0})) << screen.Dump();
  EXPECT_TRUE(screen.WaitForText("Error during run-time initialization")) << screen.Dump();
  EXPECT_FALSE(screen.WaitForText(Dialogue::kDriveQuestion, std::chrono::milliseconds(0)));
  EXPECT_FALSE(std::filesystem::exists(work / "Catalog.txt"));
}

}  // namespace
}  // namespace qx::test
