// A drive that is not ready when its disk is begun. On a terminal, with the interpreter built
// into qxcat, the run asks "Abort, Retry, Fail?" and takes one key pressed after the question;
// in batch use it aborts at once, and an interpreter named by COMSPEC is left to say what it
// says, as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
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

const std::string kNotReady = "Not ready reading drive A";
const std::string kQuestion = "Abort, Retry, Fail?";

// The keys of the dialogue up to the disk prompt, in batch use: drive a, no comments, the
// title "Disks".
const std::string kDialogue = "annDisks\r";

// The disk that comes into the drive once the user has been asked.
const std::vector<FixtureFile> kDiskFiles = {
    {"README.TXT", "read me\r\n", UtcTime(2024, 3, 1, 9, 30)},
    {"DOS/FORMAT.COM", "format", UtcTime(2023, 7, 8, 12, 0)},
    {"DOS/BIN/EDIT.EXE", "edit", UtcTime(2022, 11, 2, 17, 45)}};

// The environment of a run whose drive A is place, labelled DISKS, listed by the interpreter
// built into qxcat or by the qxcmd of this build. The test's own COMSPEC is not inherited.
std::map<std::string, std::string> EnvFor(const std::string& place, bool spawned) {
  ::unsetenv("COMSPEC");
  std::map<std::string, std::string> env = DriveAEnvironment(place, "DISKS");
  if (!spawned) env.erase("COMSPEC");
  return env;
}

// The dialogue area's rows, where the interpreter's messages go, up to the last that is not
// empty; the start-up banner stands below it.
std::vector<std::string> RowsShown(const PtyScreen& screen) {
  constexpr int kDialogueRows = 14;
  std::vector<std::string> rows;
  for (int row = 1; row <= kDialogueRows; ++row)
    rows.push_back(screen.RowText(row));
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

// How many rows begin with the question.
int QuestionsShown(const PtyScreen& screen) {
  int count = 0;
  for (const std::string& row : RowsShown(screen))
    count += row.starts_with(kQuestion);
  return count;
}

// Whether some row of the screen matches pattern whole.
bool ShowsRowMatching(const PtyScreen& screen, const std::string& pattern) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (std::regex_match(screen.RowText(row), std::regex(pattern))) return true;
  }
  return false;
}

// A disk for drive A and the catalogs a run over it writes when it is ready from the start.
class DriveNotReadyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFixtureDisk(disk_, kDiskFiles);
    TempDir work;
    BatchResult ready = RunBatch(QxcatPath(), {.args = {},
                                               .input = kDialogue + " n",
                                               .workDir = work.Path(),
                                               .env = EnvFor(disk_.Path(), false)});
    ASSERT_EQ(ready.status, (ExitStatus{0, 0})) << ready.output;
    readyCatalog_ = work.ReadFile("Catalog.txt");
    const std::string heading = "Disk Number 1 of Disks\r\n";
    const size_t at = readyCatalog_.find(heading);
    ASSERT_NE(at, std::string::npos) << readyCatalog_;
    upToTheDisk_ = readyCatalog_.substr(0, at + heading.size());
  }

  TempDir disk_;
  std::string readyCatalog_;  // the whole catalog
  std::string upToTheDisk_;   // its lines up to the disk's heading
};

// One run on the terminal whose drive A has no place when the disk is begun.
struct NotReadyCase {
  const char* name = "";
  bool spawned = false;                   // COMSPEC names qxcmd
  std::string typedAhead = "";            // sent with the key that begins the disk
  int questions = 1;                      // how many times the question is asked
  std::vector<std::string> answers = {};  // the keys answering the questions, in turn
  int diskComesBefore = -1;               // the answer before which the disk comes in; -1 never
  // The dialogue area as the last question waits, or at the end.
  std::vector<std::string> screen = {};
  int signal = 0;           // sent after the last question; 0 for none
  int status = 0;           // the exit status
  std::string report = "";  // the failure report's message; empty for none
};

TEST_F(DriveNotReadyTest, OnATerminalTheBuiltInInterpreterAsksAbortRetryFail) {
  const NotReadyCase cases[] = {
      // Retry looks at the drive afresh: still not ready, then the disk has come in.
      {.name = "retry",
       .questions = 2,
       .answers = {"r", "R"},
       .diskComesBefore = 1,
       .screen = {kNotReady, kQuestion + "r", kNotReady, kQuestion}},
      // A key typed ahead is no answer; another key asks again without a new look.
      {.name = "abort",
       .typedAhead = "f",
       .questions = 2,
       .answers = {"x", "A"},
       .screen = {kNotReady, kQuestion + "x", kQuestion},
       .status = 71,
       .report = "Disk not ready"},
      // Fail leaves no listing: the volume listing is missing.
      {.name = "fail",
       .answers = {"f"},
       .screen = {kNotReady, kQuestion},
       .status = 53,
       .report = "File not found"},
      {.name = "signal",
       .screen = {kNotReady, kQuestion},
       .signal = SIGTERM,
       .status = 128 + SIGTERM},
      // The spawned interpreter only says so, and its listing is missing, as before.
      {.name = "spawned",
       .spawned = true,
       .questions = 0,
       .screen = {kNotReady},
       .status = 53,
       .report = "File not found"},
  };
  for (const NotReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    TempDir work;
    const std::string place = base / "stick";
    PtyScreen screen;
    ASSERT_TRUE(
        screen.Start(QxcatPath(), {}, {.env = EnvFor(place, c.spawned), .workDir = work.Path()}));
    ASSERT_TRUE(AnswerQuestions(screen, {.title = "Disks"}));
    // The key typed ahead goes with the key that begins the disk, before any question.
    ASSERT_TRUE(screen.WaitForText("Press any key to begin processing of Disk 1 ..."))
        << screen.Dump();
    ASSERT_TRUE(screen.Send(" " + c.typedAhead));
    for (int asked = 1; asked <= c.questions; ++asked) {
      ASSERT_TRUE(screen.WaitFor([&](const PtyScreen& s) { return QuestionsShown(s) == asked; }))
          << screen.Dump();
      ASSERT_TRUE(screen.Settle());
      ASSERT_EQ(QuestionsShown(screen), asked) << "the run waits for the answer\n" << screen.Dump();
      if (asked == c.questions) {
        EXPECT_EQ(RowsShown(screen), c.screen) << screen.Dump();
      }
      const size_t answer = static_cast<size_t>(asked - 1);
      if (static_cast<int>(answer) == c.diskComesBefore) {
        std::filesystem::create_directory_symlink(disk_.Path(), place);
      }
      if (answer < c.answers.size()) {
        ASSERT_TRUE(screen.Send(c.answers[answer]));
      }
    }
    if (c.signal != 0) screen.Kill(c.signal);
    std::optional<ExitStatus> status;
    if (c.status == 0) status = DeclineAnotherDisk(screen);
    if (!c.report.empty()) {
      ASSERT_TRUE(screen.WaitForText(Dialogue::kKeyWait)) << screen.Dump();
      ASSERT_TRUE(screen.Settle());
      if (c.questions == 0) {
        EXPECT_EQ(RowsShown(screen).front(), c.screen.front()) << screen.Dump();
      }
      EXPECT_EQ(QuestionsShown(screen), c.questions) << screen.Dump();
      EXPECT_TRUE(ShowsRowMatching(screen, FailureReportLine(c.report))) << screen.Dump();
      status = AnswerKeyWait(screen);
    }
    if (c.signal != 0) status = screen.WaitExit();
    ASSERT_TRUE(status) << screen.Dump();
    EXPECT_EQ(*status, (ExitStatus{c.status, 0})) << screen.Dump();
    ExpectTerminalRestored(screen);
    // Every line written before the end stays; the disk retried is catalogued whole.
    EXPECT_EQ(work.ReadFile("Catalog.txt"), c.status == 0 ? readyCatalog_ : upToTheDisk_);
  }
}

TEST_F(DriveNotReadyTest, BatchUseNeverAsks) {
  for (bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "spawned" : "built-in");
    TempDir base;
    TempDir work;
    BatchResult result = RunBatch(QxcatPath(), {.args = {},
                                                .input = kDialogue + " ",
                                                .workDir = work.Path(),
                                                .env = EnvFor(base / "stick", spawned),
                                                .splitError = true});
    ASSERT_FALSE(result.timedOut) << result.output;
    // Any key awaited would have met the end of the input (62): the built-in path aborts at
    // once, and the spawned interpreter leaves no listing, as before.
    const std::string message = spawned ? "File not found" : "Disk not ready";
    EXPECT_EQ(result.status, (ExitStatus{spawned ? 53 : 71, 0})) << result.output;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(FailureReport(message))))
        << result.output;
    EXPECT_EQ(work.ReadFile("Catalog.txt"), upToTheDisk_);
  }
}

}  // namespace
}  // namespace qx::test
