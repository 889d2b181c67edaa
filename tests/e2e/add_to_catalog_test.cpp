// qxcat --add: a box of disks catalogued over several sittings is one catalog, the one a single
// run over the same disks gives; a file that is not one whole catalog is refused with nothing
// changed; a run that breaks off keeps the catalog before it whole. A disk that the run has
// catalogued already is asked about on a terminal and taken again in batch use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// Three disks of the box; the second has folders enough for a walk to break off inside it.
const std::vector<FixtureFile> kDisks[] = {
    {{"ONE.TXT", "1", UtcTime(2024, 1, 1, 10, 0)}},
    {{"TWO.TXT", "22", UtcTime(2024, 2, 1, 10, 0)},
     {"D1/IN1.TXT", "a", UtcTime(2024, 2, 2, 10, 0)},
     {"D2/IN2.TXT", "b", UtcTime(2024, 2, 3, 10, 0)},
     {"D3/IN3.TXT", "c", UtcTime(2024, 2, 4, 10, 0)},
     {"D4/IN4.TXT", "d", UtcTime(2024, 2, 5, 10, 0)}},
    {{"THREE.TXT", "333", UtcTime(2024, 3, 1, 10, 0)}},
};

// Keys of a first sitting over one disk, entitled Box, and of a sitting that adds one disk.
const std::string kFirstSitting = "annBox\r n";
const std::string kAddingSitting = "ann n";

// Whether the screen shows the another-disk question asked after disk `after`: its prompt is
// gone, so the question is not the one it was asked under.
bool AnotherDiskAsked(PtyScreen& screen, int after) {
  const std::string prompt = "begin processing of Disk " + std::to_string(after) + " ";
  const bool asked = screen.WaitFor([&prompt](const PtyScreen& s) {
    bool question = false;
    for (int row = 1; row <= s.Rows(); ++row) {
      if (s.ColumnOf(row, prompt) > 0) return false;
      if (s.ColumnOf(row, Dialogue::kAnotherDiskQuestion) > 0) question = true;
    }
    return question;
  });
  EXPECT_TRUE(asked) << screen.Dump();
  return asked;
}

// Drive A is the link "stick", turned to one of the disks.
class AddToCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < std::size(kDisks); ++i)
      WriteFixtureDisk(DiskPath(static_cast<int>(i) + 1), kDisks[i]);
    std::filesystem::create_directory_symlink(DiskPath(1), place_);
  }

  std::string DiskPath(int number) const { return base_ / ("disk" + std::to_string(number)); }

  // Turns drive A to disk `number`, as one step.
  void Insert(int number) {
    const std::string fresh = place_ + ".new";
    std::filesystem::create_directory_symlink(DiskPath(number), fresh);
    std::filesystem::rename(fresh, place_);
  }

  // The environment of a run through the built-in interpreter.
  std::map<std::string, std::string> Environment() const {
    std::map<std::string, std::string> env = DriveAEnvironment(place_, "BOX");
    env.erase("COMSPEC");
    env["QXCMD_READ_AHEAD"] = "0";
    return env;
  }

  // A batch sitting in `work`; with a `tracer` (its path and arguments), qxcat runs under it.
  BatchResult Sitting(const TempDir& work, const std::vector<std::string>& args,
                      const std::string& keys, const std::vector<std::string>& tracer = {}) {
    BatchOptions options;
    if (!tracer.empty()) {
      options.args.assign(tracer.begin() + 1, tracer.end());
      options.args.push_back(QxcatPath());
    }
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.input = keys;
    options.workDir = work.Path();
    options.env = Environment();
    options.dropped = {"COMSPEC"};
    options.splitError = true;
    // The leak check of a sanitized build cannot run under a tracer.
    if (!tracer.empty()) options.env["LSAN_OPTIONS"] = "detect_leaks=0";
    BatchResult result = RunBatch(tracer.empty() ? QxcatPath() : tracer.front(), options);
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }

  TempDir base_;
  const std::string place_ = base_ / "stick";
};

TEST_F(AddToCatalogTest, ThreeSittingsGiveTheCatalogOfOneRunOverTheSameDisks) {
  TempDir oneRun;
  {
    PtyScreen screen;
    ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = Environment(), .workDir = oneRun.Path()}));
    ASSERT_TRUE(AnswerQuestions(screen, {.title = "Box"}));
    for (int disk = 1; disk <= 3; ++disk) {
      if (disk > 1) {
        ASSERT_TRUE(AnotherDiskAsked(screen, disk - 1));
        Insert(disk);
        ASSERT_TRUE(screen.Send("y"));
      }
      ASSERT_TRUE(BeginDisk(screen, disk));
    }
    ASSERT_TRUE(AnotherDiskAsked(screen, 3));
    std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
    ASSERT_EQ(status, (ExitStatus{0, 0})) << screen.Dump();
  }
  const std::string whole = oneRun.ReadFile("Catalog.txt");
  ASSERT_NE(whole.find("Disk Number 3 of Box"), std::string::npos) << whole;

  TempDir sittings;
  Insert(1);
  ASSERT_EQ(Sitting(sittings, {}, kFirstSitting).status, (ExitStatus{0, 0}));
  std::string before = sittings.ReadFile("Catalog.txt");
  for (int disk = 2; disk <= 3; ++disk) {
    SCOPED_TRACE(disk);
    Insert(disk);
    BatchResult result = Sitting(sittings, {disk == 2 ? "--add" : "-a"}, kAddingSitting);
    ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output << result.error;
    EXPECT_EQ(sittings.ReadFile("Catalog.bak"), before);
    before = sittings.ReadFile("Catalog.txt");
  }
  EXPECT_EQ(before, whole);
}

// Each file is refused before anything is asked: the status, a message that says why, and the
// folder exactly as it was.
TEST_F(AddToCatalogTest, AFileThatIsNotOneWholeCatalogIsRefusedWithNothingChanged) {
  const std::string whole = OneDiskCatalog("Box");
  const std::string end = "\r\n" + kRule + "\r\n";
  const std::string cutRun = whole.substr(0, whole.size() - end.size());
  std::string misnumbered = whole;
  misnumbered.replace(misnumbered.find("Disk Number 1"), 13, "Disk Number 2");
  struct Refusal {
    const char* what;
    std::optional<std::string> catalog;  // nothing: no Catalog.txt
    std::string says;
  };
  const Refusal cases[] = {
      {"none", std::nullopt, "there is none in this folder"},
      {"empty", "", "it is empty"},
      {"a text", "Dear diary,\r\n", "it does not begin with a heading"},
      {"a run that broke off", cutRun, "its end rule is missing"},
      {"a last line cut", whole.substr(0, whole.size() - 1), "its last line is cut off"},
      {"disks out of order", misnumbered, "is not the heading of disk 1"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    if (c.catalog) work.WriteFile("Catalog.txt", *c.catalog);
    work.WriteFile("Catalog.bak", whole);
    BatchResult result = Sitting(work, {"--add"}, kAddingSitting);
    EXPECT_EQ(result.status, (ExitStatus{4, 0})) << result.output;
    EXPECT_TRUE(result.error.starts_with("qxcat: cannot add to Catalog.txt: ")) << result.error;
    EXPECT_NE(result.error.find(c.says + "; nothing was changed\n"), std::string::npos)
        << result.error;
    EXPECT_EQ(work.ReadFile("Catalog.txt"), c.catalog.value_or(""));
    EXPECT_EQ(std::filesystem::exists(work / "Catalog.txt"), c.catalog.has_value());
    EXPECT_EQ(work.ReadFile("Catalog.bak"), whole);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work.Path()))
      ++entries;
    EXPECT_EQ(entries, c.catalog ? 2u : 1u);
  }
}

// Killed in the middle of the walk of the disk it adds, or stopped by a write that the file
// size limit cuts short, the run leaves the catalog before it as the backup, and the catalog
// itself still begins with all of it: the failed write is cut back to a line of its own.
TEST_F(AddToCatalogTest, ARunThatBreaksOffKeepsTheCatalogBeforeIt) {
  TempDir work;
  ASSERT_EQ(Sitting(work, {}, kFirstSitting).status, (ExitStatus{0, 0}));
  const std::string before = work.ReadFile("Catalog.txt");
  const std::string limit = "--fsize=" + std::to_string(before.size() + 40);
  struct Break {
    const char* what;
    std::vector<std::string> tracer;
    ExitStatus status;
  };
  // The walk lists the root and then each folder; the kill comes at a folder's listing.
  const Break cases[] = {
      {"killed in the walk",
       {"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=getdents64", "-e",
        "inject=getdents64:signal=SIGKILL:when=6"},
       {-1, SIGKILL}},
      {"the file size limit", {"/usr/bin/prlimit", limit}, {61, 0}},
  };
  for (const Break& c : cases) {
    SCOPED_TRACE(c.what);
    work.WriteFile("Catalog.txt", before);
    std::filesystem::remove(work / "Catalog.bak");
    Insert(2);
    BatchResult result = Sitting(work, {"--add"}, kAddingSitting, c.tracer);
    EXPECT_EQ(result.status, c.status) << result.output << result.error;
    EXPECT_EQ(work.ReadFile("Catalog.bak"), before);
    const std::string after = work.ReadFile("Catalog.txt");
    EXPECT_TRUE(after.starts_with(before)) << after;
    EXPECT_TRUE(after.ends_with("\r\n")) << after;
  }
}

// The disk in the drive has the volume of a disk the run catalogued: on a terminal the user is
// told which and asked; No lets another disk be inserted for the same number, Y catalogues it
// again.
TEST_F(AddToCatalogTest, TheSameDiskTwiceIsAskedAbout) {
  TempDir work;
  PtyScreen screen;
  ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = Environment(), .workDir = work.Path()}));
  ASSERT_TRUE(AnswerQuestions(screen, {.title = "Box"}));
  ASSERT_TRUE(BeginDisk(screen, 1));
  ASSERT_TRUE(AnotherDiskAsked(screen, 1));
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(BeginDisk(screen, 2));
  ASSERT_TRUE(screen.WaitForText("This disk is already Disk 1 of Box.")) << screen.Dump();
  ASSERT_TRUE(
      screen.WaitForText("Press <Y> to catalog it again, any other key to insert another disk."))
      << screen.Dump();
  Insert(2);
  ASSERT_TRUE(screen.Send("n"));
  ASSERT_TRUE(screen.WaitFor([](const PtyScreen& s) {
    bool prompt = false;
    for (int row = 1; row <= s.Rows(); ++row) {
      if (s.ColumnOf(row, "This disk is already") > 0) return false;
      if (s.ColumnOf(row, "begin processing of Disk 2 ") > 0) prompt = true;
    }
    return prompt;
  })) << screen.Dump();
  ASSERT_TRUE(screen.Send(" "));
  ASSERT_TRUE(AnotherDiskAsked(screen, 2));
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(BeginDisk(screen, 3));
  ASSERT_TRUE(screen.WaitForText("This disk is already Disk 2 of Box.")) << screen.Dump();
  ASSERT_TRUE(screen.Send("y"));
  ASSERT_TRUE(AnotherDiskAsked(screen, 3));
  std::optional<ExitStatus> status = DeclineAnotherDisk(screen);
  ASSERT_EQ(status, (ExitStatus{0, 0})) << screen.Dump();

  const std::string catalog = work.ReadFile("Catalog.txt");
  const size_t second = catalog.find("Disk Number 2 of Box");
  const size_t third = catalog.find("Disk Number 3 of Box");
  ASSERT_NE(third, std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("TWO      TXT"), catalog.rfind("TWO      TXT", third)) << catalog;
  EXPECT_GT(catalog.find("TWO      TXT"), second) << catalog;
  EXPECT_NE(catalog.find("TWO      TXT", third), std::string::npos) << catalog;
  EXPECT_LT(catalog.find("ONE      TXT"), second) << catalog;
  EXPECT_EQ(catalog.find("ONE      TXT", second), std::string::npos) << catalog;
}

// In batch use nothing is asked: the disk is catalogued again, as any other.
TEST_F(AddToCatalogTest, TheSameDiskTwiceInBatchUseIsCataloguedAgain) {
  TempDir work;
  BatchResult result = Sitting(work, {}, "annBox\r y n");
  ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output << result.error;
  EXPECT_EQ(result.error, "");
  const std::string catalog = work.ReadFile("Catalog.txt");
  const size_t second = catalog.find("Disk Number 2 of Box");
  ASSERT_NE(second, std::string::npos) << catalog;
  EXPECT_LT(catalog.find("ONE      TXT"), second);
  EXPECT_NE(catalog.find("ONE      TXT", second), std::string::npos) << catalog;
}

}  // namespace
}  // namespace qx::test
