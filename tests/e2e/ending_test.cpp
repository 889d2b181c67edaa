// How whole runs of qxcat end: the failure report, the key wait, the break, termination
// signals, and the exit status of each, with the catalog they leave behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// The catalog as far as the first disk's heading and label line, with the default title.
std::string CatalogUpToTheLabel(const std::string& labelLine) {
  return "\r\n" + std::string(21, ' ') + "CATALOG ENTITLED: Untitled Catalog\r\n\r\n" + kRule +
         "\r\n" + kRule + "\r\n\r\n" + std::string(22, ' ') +
         "Disk Number 1 of Untitled Catalog\r\n" + labelLine;
}

// The last line of a catalog, without its line end; empty when the file does not end in one.
std::string LastLine(const std::string& catalog) {
  if (catalog.size() < 2 || catalog.substr(catalog.size() - 2) != "\r\n") return "";
  size_t start = catalog.rfind("\r\n", catalog.size() - 3);
  return catalog.substr(start == std::string::npos ? 0 : start + 2,
                        catalog.size() - 2 - (start == std::string::npos ? 0 : start + 2));
}

// A scratch folder with a disk tree for drive A and an empty working folder for the catalog.
class EndingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::create_directories(dir_ / "disk");
  }

  // Adds a file of the disk, its path relative to the disk's root.
  void AddDiskFile(const std::string& path) { dir_.WriteFile("disk/" + path, "data\r\n"); }

  // The environment of a run whose command interpreter is interpreter.
  std::map<std::string, std::string> Env(const std::string& interpreter) const {
    std::map<std::string, std::string> env = DriveAEnvironment(dir_ / "disk", "FIXTURE");
    env["COMSPEC"] = interpreter;
    env["TERM"] = "xterm-256color";
    return env;
  }

  // A batch run with the built-in interpreter, of one disk unless `input` says otherwise, qxcat
  // started by the program and arguments of `command` (a tracer or a limit), its errors apart
  // from its screen.
  BatchResult BuiltInBatchUnder(const std::vector<std::string>& command,
                                const std::string& input = "ann\r n") {
    BatchOptions options;
    options.input = input;
    options.workDir = dir_ / "work";
    options.env = Env("");
    options.env.erase("COMSPEC");
    options.dropped = {"COMSPEC"};
    // The leak check of a sanitized build cannot run under strace; it is no part of the tests.
    options.env["LSAN_OPTIONS"] = "detect_leaks=0";
    options.env["QXCMD_READ_AHEAD"] = "0";
    options.args.assign(command.begin() + 1, command.end());
    options.splitError = true;
    return RunBatch(command.front(), options);
  }

  // A batch run with input as its keys.
  BatchResult Batch(const std::string& input, const std::string& interpreter = QxcmdPath()) {
    BatchOptions options;
    options.input = input;
    options.workDir = dir_ / "work";
    options.env = Env(interpreter);
    options.splitError = true;
    BatchResult result = RunBatch(QxcatPath(), options);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }

  // Starts qxcat in the terminal and waits for its first question, so that the keys sent
  // after it reach the program's own key reading.
  void StartOnScreen(PtyScreen& screen, const std::string& interpreter = QxcmdPath()) {
    ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = Env(interpreter), .workDir = dir_ / "work"}));
    ASSERT_TRUE(screen.WaitForText(Dialogue::kDriveQuestion)) << screen.Dump();
  }

  // The row (from 1) whose text matches pattern whole, or 0.
  int RowMatching(const std::regex& pattern) const {
    for (int row = 1; row <= screen_.Rows(); ++row) {
      if (std::regex_match(screen_.RowText(row), pattern)) return row;
    }
    return 0;
  }

  std::string Catalog() const { return dir_.ReadFile("work/Catalog.txt"); }

  TempDir dir_;
  PtyScreen screen_;
};

// An interpreter that writes nothing leaves the volume listing file missing at the first disk.
TEST_F(EndingFixture, MissingVolumeListingWithOutputRedirectedReportsWithoutKeyWait) {
  BatchResult result = Batch("ann\r ", "/bin/true");
  EXPECT_EQ(result.status, (ExitStatus{53, 0})) << result.output;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(FailureReport("File not found"))))
      << result.output;
  EXPECT_EQ(Catalog(), CatalogUpToTheLabel(""));
}

TEST_F(EndingFixture, MissingVolumeListingOnTheTerminalWaitsForOneKey) {
  StartOnScreen(screen_, "/bin/true");
  // The key after the one that starts the disk is typed ahead of the key wait, which drops it.
  ASSERT_TRUE(screen_.Send("ann\r x"));
  ASSERT_TRUE(screen_.WaitForText(Dialogue::kKeyWait)) << screen_.Dump();
  screen_.Settle();
  const std::regex report(FailureReportLine("File not found"));
  const int row = RowMatching(report);
  ASSERT_GT(row, 0) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row + 1), "") << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row + 2), Dialogue::kKeyWait) << screen_.Dump();
  EXPECT_FALSE(screen_.WaitExit(std::chrono::milliseconds(300))) << "the run waits for the key";

  std::optional<ExitStatus> status = AnswerKeyWait(screen_);
  ASSERT_TRUE(status) << screen_.Dump();
  EXPECT_EQ(*status, (ExitStatus{53, 0}));
  ExpectTerminalRestored(screen_);
  // The report is written again once the full-screen display is gone, so it stays in view.
  EXPECT_GT(RowMatching(report), 0) << screen_.Dump();
  EXPECT_EQ(Catalog(), CatalogUpToTheLabel(""));
}

TEST_F(EndingFixture, BreakWhileAFileCommentIsTypedKeepsThatFilesEntryLine) {
  AddDiskFile("FIRST.TXT");
  AddDiskFile("SECOND.TXT");
  StartOnScreen(screen_);
  ASSERT_TRUE(screen_.Send("ayn\r "));
  ASSERT_TRUE(screen_.WaitForText("Comment:")) << screen_.Dump();
  ASSERT_TRUE(screen_.Send("one\r"));
  ASSERT_TRUE(screen_.WaitForText("SECOND   TXT")) << screen_.Dump();
  ASSERT_TRUE(screen_.Send("half"));
  ASSERT_TRUE(screen_.WaitForText("Comment: half")) << screen_.Dump();
  ASSERT_TRUE(screen_.Send(Keys::kCtrlC));
  ASSERT_TRUE(screen_.WaitForText(Dialogue::kKeyWait)) << screen_.Dump();
  screen_.Settle();
  const int row = RowMatching(std::regex("Comment: half\\*Break\\*"));
  ASSERT_GT(row, 0) << screen_.Dump();
  EXPECT_EQ(screen_.RowText(row + 1), Dialogue::kKeyWait) << screen_.Dump();

  std::optional<ExitStatus> status = AnswerKeyWait(screen_);
  ASSERT_TRUE(status) << screen_.Dump();
  EXPECT_EQ(*status, (ExitStatus{130, 0}));
  ExpectTerminalRestored(screen_);
  const std::string catalog = Catalog();
  EXPECT_NE(catalog.find("Comment: one\r\n"), std::string::npos) << catalog;
  EXPECT_TRUE(LastLine(catalog).starts_with("\\")) << catalog;
  EXPECT_NE(LastLine(catalog).find("SECOND   TXT"), std::string::npos) << catalog;
}

// Termination signals end the run without a report or key wait; the catalog keeps its lines.
TEST_F(EndingFixture, TerminationSignalAtACommentPromptEndsQuietlyWithTheSignalsStatus) {
  AddDiskFile("FIRST.TXT");
  // Every signal that ends a process by default ends the run alike.
  for (int signal :
       {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(dir_ / "work/Catalog.txt");
    PtyScreen screen;
    StartOnScreen(screen);
    ASSERT_TRUE(screen.Send("ayn\r "));
    ASSERT_TRUE(screen.WaitForText("Comment:")) << screen.Dump();
    ASSERT_TRUE(screen.Send("par"));
    ASSERT_TRUE(screen.WaitForText("Comment: par")) << screen.Dump();
    screen.Kill(signal);
    std::optional<ExitStatus> status = screen.WaitExit();
    ASSERT_TRUE(status) << screen.Dump();
    EXPECT_EQ(*status, (ExitStatus{128 + signal, 0}));
    ExpectTerminalRestored(screen);
    EXPECT_FALSE(screen.WaitForText(Dialogue::kKeyWait, std::chrono::milliseconds(0)))
        << screen.Dump();
    EXPECT_FALSE(screen.WaitForText("in module", std::chrono::milliseconds(0))) << screen.Dump();
    const std::string catalog = Catalog();
    EXPECT_NE(LastLine(catalog).find("FIRST    TXT"), std::string::npos) << catalog;
  }
}

// Whether every line of a catalog is whole: it ends with a line end, as each of its lines does.
bool EndsWithALineEnd(const std::string& catalog) {
  return catalog.ends_with("\r\n");
}

// The hang-up comes while the first subdirectory is listed: the run ends before that listing
// is read, with every line written until then in the catalog.
TEST_F(EndingFixture, HangUpWhileADirectoryIsListedEndsTheRunBeforeItsListingIsRead) {
  AddDiskFile("A1.TXT");
  AddDiskFile("D1/INNER.TXT");
  AddDiskFile("D2/DEEPER/LOW.TXT");
  AddDiskFile("ROOT.TXT");
  const std::string interpreter =
      dir_.WriteScript("hangup-interpreter",
                       "case \"$2\" in *'> ~~~.2') kill -HUP $PPID ;; esac\n"
                       "exec '" +
                           QxcmdPath() + "' \"$@\"\n");
  BatchResult whole = Batch("ann\r n");
  ASSERT_EQ(whole.status, (ExitStatus{0, 0})) << whole.output;
  const std::string wholeCatalog = Catalog();
  ASSERT_NE(wholeCatalog.find("INNER    TXT"), std::string::npos) << wholeCatalog;
  std::filesystem::remove(dir_ / "work/Catalog.txt");

  StartOnScreen(screen_, interpreter);
  ASSERT_TRUE(screen_.Send("ann\r "));
  std::optional<ExitStatus> status = screen_.WaitExit();
  ASSERT_TRUE(status) << screen_.Dump();
  EXPECT_EQ(*status, (ExitStatus{129, 0}));
  ExpectTerminalRestored(screen_);
  const std::string catalog = Catalog();
  EXPECT_EQ(wholeCatalog.substr(0, catalog.size()), catalog);
  EXPECT_NE(LastLine(catalog).find("A1       TXT"), std::string::npos) << catalog;
}

// SIGTERM while the interpreter takes its time ends the interpreter at once, and then the
// run: it does not wait for the interpreter to finish, and an interpreter that ignores
// SIGTERM is killed after a short grace.
TEST_F(EndingFixture, TerminationWhileTheInterpreterRunsEndsItAndTheRun) {
  struct Case {
    const char* what;
    const char* before;  // what the interpreter does before it sleeps
  };
  const Case cases[] = {{"sleeps", ""}, {"ignores SIGTERM", "trap '' TERM\n"}};
  const std::string pidFile = dir_ / "interpreter.pid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(pidFile);
    std::filesystem::remove(dir_ / "work/Catalog.txt");
    const std::string interpreter = dir_.WriteScript(
        "slow-interpreter", std::string(c.before) + "echo $$ > '" + pidFile + "'\nexec sleep 6\n");
    PtyScreen screen;
    StartOnScreen(screen, interpreter);
    ASSERT_TRUE(screen.Send("ann\r "));
    // The interpreter writes nothing to the screen, so its pid file is watched instead.
    for (int tries = 0; tries < 200 && !dir_.ReadFile("interpreter.pid").ends_with('\n'); ++tries) {
      screen.Pump(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(dir_.ReadFile("interpreter.pid").ends_with('\n')) << screen.Dump();
    const pid_t interpreterPid = std::stoi(dir_.ReadFile("interpreter.pid"));
    const auto sent = std::chrono::steady_clock::now();
    screen.Kill(SIGTERM);
    std::optional<ExitStatus> status = screen.WaitExit();
    ASSERT_TRUE(status) << screen.Dump();
    // Well before the interpreter's sleep would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    EXPECT_EQ(*status, (ExitStatus{143, 0}));
    ExpectTerminalRestored(screen);
    EXPECT_NE(kill(interpreterPid, 0), 0) << "the interpreter outlived the run";
    // The label was never read: the catalog holds its heading, each line whole.
    EXPECT_EQ(Catalog(), CatalogUpToTheLabel("")) << Catalog();
  }
}

// A SIGTERM that comes while the last directory of the disk is listed still ends the run
// with its status; the listing it cut short is never read.
TEST_F(EndingFixture, TerminationWhileTheLastDirectoryIsListedIsNotLost) {
  AddDiskFile("ONLY.TXT");
  const std::string interpreter =
      dir_.WriteScript("term-interpreter",
                       "case \"$2\" in *'> ~~~.1') kill -TERM $PPID ;; esac\n"
                       "exec '" +
                           QxcmdPath() + "' \"$@\"\n");
  BatchResult result = Batch("ann\r n", interpreter);
  EXPECT_EQ(result.status, (ExitStatus{143, 0})) << result.output;
  const std::string catalog = Catalog();
  EXPECT_TRUE(EndsWithALineEnd(catalog)) << catalog;
  EXPECT_NE(catalog.find("Disk is labeled: FIXTURE\r\n"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("ONLY"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find(kRule + "\r\n", catalog.size() - kRule.size() - 2), std::string::npos)
      << "the catalog has its end";
}

// Folders of long names, each holding a file, so deep that the real paths of the lowest
// files are longer than a string can be: the run ends with "Bad file name" at the first
// listing line that holds such a path, and the catalog keeps the lines of all the files above.
TEST_F(EndingFixture, RealPathBeyondTheStringLimitIsBadFileName) {
  const std::string name(250, 'd');
  const int levels = 135;
  // Each level is made from the one above, since the whole path soon exceeds the host's limit.
  int fd = open((dir_ / "disk").c_str(), O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    close(openat(fd, "F.TXT", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int below = openat(fd, name.c_str(), O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = below;
  }
  close(fd);
  BatchResult result = Batch("ann\r n");
  EXPECT_EQ(result.status, (ExitStatus{64, 0})) << result.output;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(FailureReport("Bad file name"))))
      << result.output;
  // An entry line holds the file's line of the listing, with its real path from the root:
  // the file at depth k has k names of 251 bytes, so depth 131 is the first beyond 32,767.
  const std::string catalog = Catalog();
  size_t entries = 0;
  for (size_t at = catalog.find("F        TXT"); at != std::string::npos;
       at = catalog.find("F        TXT", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 131u);
  EXPECT_NE(LastLine(catalog).find("F        TXT"), std::string::npos);
}

// A signal while the report waits for its key ends the program with the signal's status.
TEST_F(EndingFixture, SignalAtTheKeyWaitEndsWithTheSignalsStatus) {
  StartOnScreen(screen_, "/bin/true");
  ASSERT_TRUE(screen_.Send("ann\r "));
  ASSERT_TRUE(screen_.WaitForText(Dialogue::kKeyWait)) << screen_.Dump();
  screen_.Kill(SIGUSR1);
  std::optional<ExitStatus> status = screen_.WaitExit();
  ASSERT_TRUE(status) << screen_.Dump();
  EXPECT_EQ(*status, (ExitStatus{128 + SIGUSR1, 0}));
  ExpectTerminalRestored(screen_);
}

// A catalog that does not reach its disk whole is a failure: a flush of the file or of its
// folder that fails (EIO injected, on whichever thread it is made), or a write that the file
// size limit cuts short (EFBIG, with SIGXFSZ ignored). What stays is whole lines only.
TEST_F(EndingFixture, ACatalogThatDoesNotReachItsDiskWholeIsAFailure) {
  for (int i = 0; i < 16; ++i)
    AddDiskFile("FILE" + std::to_string(i) + ".TXT");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const std::string strace = "/usr/bin/strace";
  const Case cases[] = {
      {"the file's flush fails",
       {strace, "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1",
        QxcatPath()},
       57},
      {"the folder's flush fails",
       {strace, "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2",
        QxcatPath()},
       57},
      {"the file outgrows its limit", {"/usr/bin/prlimit", "--fsize=700", QxcatPath()}, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "work/Catalog.txt");
    BatchResult result = BuiltInBatchUnder(c.args);
    EXPECT_EQ(result.status, (ExitStatus{c.status, 0})) << result.output;
    const std::string catalog = Catalog();
    EXPECT_TRUE(EndsWithALineEnd(catalog)) << catalog;
    EXPECT_NE(catalog.find("FILE"), std::string::npos) << catalog;
  }
  // The first disk's sync fails while the second disk is asked for; the second's succeeds,
  // since the host tells of a failure once, and the run fails all the same.
  std::filesystem::remove(dir_ / "work/Catalog.txt");
  BatchResult twoDisks =
      BuiltInBatchUnder({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                         "inject=fsync:error=EIO:when=1", QxcatPath()},
                        "ann\r y n");
  EXPECT_EQ(twoDisks.status, (ExitStatus{57, 0})) << twoDisks.output;
  EXPECT_NE(Catalog().find("Disk Number 2"), std::string::npos) << Catalog();
}

// A Catalog.txt that is a link to a full device fails at its write-out; a failure while the
// ending closes it gets a report of its own after the first one.
TEST_F(EndingFixture, CatalogOnAFullDeviceIsDiskFull) {
  struct Case {
    const char* interpreter;
    const char* input;
    std::string reports;
  };
  const std::string diskFull = FailureReport("Disk full");
  const Case cases[] = {
      {"", "ann\r n", diskFull},
      {"/bin/true", "ann\r ", FailureReport("File not found") + diskFull},
  };
  ASSERT_EQ(symlink("/dev/full", (dir_ / "work/Catalog.txt").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    BatchResult result = Batch(c.input, *c.interpreter ? c.interpreter : QxcmdPath());
    EXPECT_EQ(result.status, (ExitStatus{61, 0})) << result.output;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(c.reports))) << result.output;
  }
}

// A reader of standard output that has gone away must not cost the catalog its lines: the
// report cannot be written, but the ending still writes out the catalog.
TEST_F(EndingFixture, ClosedStandardOutputStillLeavesTheCatalogWritten) {
  dir_.WriteFile("keys", "ann\r ");
  BatchOptions options;
  options.workDir = dir_ / "work";
  options.env = Env("/bin/true");
  options.inputFile = dir_ / "keys";
  options.outputTo = OutputTo::kClosedPipe;
  options.splitError = true;
  BatchResult result = RunBatch(QxcatPath(), options);
  EXPECT_EQ(result.status, (ExitStatus{53, 0})) << result.error;
  EXPECT_EQ(Catalog(), CatalogUpToTheLabel(""));
}

}  // namespace
}  // namespace qx::test
