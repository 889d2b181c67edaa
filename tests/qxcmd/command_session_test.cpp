// The interpreter run as a session inside the test, against the same commands run one at a
// time as qxcmd runs them: the same listing bytes, messages and statuses, while the session
// keeps the directories of the path between commands.
#include "qxcmd/command_session.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/user_waits.h"
#include "qxcmd/command_line.h"
#include "support/listing_text.h"
#include "support/scoped_environment.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using test::ReadBack;
using test::ReadWholeFile;
using test::WithoutBytesFree;

// What one command gave: its status, what reached the console, and the bytes its redirection
// wrote.
struct Outcome {
  int status = -1;
  std::string console;
  std::string listing;
  bool removed = false;  // the redirection left no file of its name
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "status " << outcome.status << ", console [" << outcome.console << "], listing ["
             << outcome.listing << "]" << (outcome.removed ? ", removed" : "");
}

// Collects text.
class StringSink final : public ByteSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

// A redirected listing of the session: its bytes, and its entry lines kept until asked for,
// then made in pieces of one byte so that every boundary between pieces is crossed.
class KeptListing final : public ListingSink {
 public:
  KeptListing(std::shared_ptr<Outcome> outcome, bool made)
      : outcome_(std::move(outcome)), made_(made) {}
  ~KeptListing() override {
    if (lines_) pending_.push_back({outcome_, *lines_});
  }
  void Write(std::string_view text) override { outcome_->listing.append(text); }
  void TakeEntryLines(EntryLines lines) override { lines_ = std::move(lines); }
  void Discard() override {
    outcome_->listing.clear();
    lines_.reset();
    outcome_->removed = made_;
  }

  // Makes the entry lines of every listing kept so far.
  static void MakePending() {
    for (auto& [outcome, lines] : pending_) {
      while (lines.Produce(outcome->listing, 1)) {
      }
    }
    pending_.clear();
  }

 private:
  std::shared_ptr<Outcome> outcome_;
  bool made_;
  std::optional<EntryLines> lines_;
  static inline std::vector<std::pair<std::shared_ptr<Outcome>, EntryLines>> pending_;
};

// The session's listing files, each command's into the outcome being recorded.
class KeptListingFiles final : public ListingFiles {
 public:
  std::shared_ptr<Outcome> current;
  std::unique_ptr<ListingSink> Open(std::string_view name, Redirection redirection) override {
    // A listing that is taken back leaves no file when it made the file.
    const bool made = redirection == Redirection::kReplace || !named.contains(std::string(name));
    named.insert(std::string(name));
    return std::make_unique<KeptListing>(current, made);
  }
  std::set<std::string> named;
};

// Drive A is the folder "disk" of a fresh tree, labelled TEST; the listing files of the
// commands run as qxcmd runs them go into the folder "work", the current directory.
class CommandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("disk");
    tree_.MakeDir("work");
    inWork_.emplace(tree_ / "work");
    env_.Set("QXCMD_DRIVE_A", tree_ / "disk");
    env_.Set("QXCMD_LABEL_A", "TEST");
    env_.Set("QXCMD_DRIVE_B", std::nullopt);
    // Drive B has no place: the drives folder is empty.
    tree_.MakeDir("drives");
    env_.Set("QXCMD_DRIVES", tree_ / "drives");
  }
  void TearDown() override { inWork_.reset(); }

  // The command run as qxcmd runs it: output and messages into one descriptor.
  Outcome AsQxcmd(const std::string& command) {
    ParsedCommand parsed = ParseCommand(command);
    const std::string target = tree_ / ("work/" + parsed.target);
    const bool redirected = parsed.kind == CommandKind::kDir &&
                            parsed.redirection != Redirection::kNone && !parsed.target.empty();
    // What this command writes is compared, so an earlier listing of the name goes first.
    if (redirected && parsed.redirection == Redirection::kReplace) ::unlink(target.c_str());
    std::string before =
        redirected && parsed.redirection == Redirection::kAppend ? ReadWholeFile(target) : "";
    int console = ::memfd_create("console", MFD_CLOEXEC);
    Outcome outcome;
    outcome.status = RunCommandText(command, console, console);
    outcome.console = ReadWholeFile(console);
    ::close(console);
    if (redirected) {
      outcome.removed = !std::filesystem::exists(target);
      outcome.listing = outcome.removed ? "" : ReadWholeFile(target).substr(before.size());
    }
    return outcome;
  }

  // The command run by the session; its entry lines are made by MakePending.
  std::shared_ptr<Outcome> InSession(const std::string& command,
                                     const NotReadyQuestion& retryNotReady = {}) {
    files_.current = std::make_shared<Outcome>();
    files_.current->status = session_.Run(command, files_, console_, console_, retryNotReady);
    files_.current->console = console_.Take();
    return files_.current;
  }

  // Runs each command both ways and compares the outcomes once every listing is made.
  void ExpectSameOutcomes(const std::vector<std::string>& commands) {
    std::vector<Outcome> expected;
    std::vector<std::shared_ptr<Outcome>> got;
    for (const std::string& command : commands) {
      expected.push_back(AsQxcmd(command));
      got.push_back(InSession(command));
    }
    KeptListing::MakePending();
    for (size_t i = 0; i < commands.size(); ++i) {
      for (Outcome* outcome : {got[i].get(), &expected[i]}) {
        outcome->listing = WithoutBytesFree(outcome->listing);
        outcome->console = WithoutBytesFree(outcome->console);
      }
      EXPECT_EQ(*got[i], expected[i]) << commands[i];
    }
  }

  // The DIR commands of a walk of the whole drive, depth first in listing order, as the
  // catalog runs them, taken from qxcmd's own listings.
  std::vector<std::string> WalkCommands() {
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, int>> pending = {{"A:\\", 1}};
    while (!pending.empty()) {
      auto [path, depth] = pending.front();
      pending.erase(pending.begin());
      std::string command = "DIR " + path + " > ~~~." + std::to_string(depth);
      commands.push_back(command);
      std::vector<std::pair<std::string, int>> children;
      for (const test::ReadEntry& entry : ReadBack(AsQxcmd(command).listing).entries) {
        if (!entry.isDirectory) continue;
        children.push_back({path + (depth == 1 ? "" : "\\") + entry.name, depth + 1});
      }
      pending.insert(pending.begin(), children.begin(), children.end());
    }
    return commands;
  }

  test::TempDir tree_;
  // The working directory "work" while a test runs.
  std::optional<test::CurrentDirectory> inWork_;
  // Drive A and the drives folder while a test runs.
  test::ScopedEnvironment env_;
  CommandSession session_;
  KeptListingFiles files_;
  StringSink console_;
};

TEST_F(CommandSessionTest, AWalkAndOddCommandsListAsQxcmdDoes) {
  const std::vector<std::string> names = {
      "Long Directory Name", "long directory name", "UPPER",    "upper",
      "dotted.name.dir",     "caf\xC3\xA9",         "ALONGN~1", "a b"};
  for (const std::string& top : names) {
    tree_.MakeDir("disk/" + top);
    tree_.WriteFile("disk/" + top + "/file of " + top + ".txt", top);
    for (const std::string& inner : names) {
      tree_.MakeDir("disk/" + top + "/" + inner);
      tree_.WriteFile("disk/" + top + "/" + inner + "/" + inner + ".dat", "x");
    }
  }
  tree_.MakeDir("disk/Projects");
  tree_.MakeDir("disk/Projects/Holiday Photos 2026");
  tree_.WriteFile("disk/Projects/plan.txt", "12345");
  ASSERT_EQ(::symlink("/", (tree_ / "disk/Projects/up").c_str()), 0);
  std::vector<std::string> commands = WalkCommands();
  ASSERT_EQ(commands.size(), 1 + names.size() * (1 + names.size()) + 2);
  const std::vector<std::string> odd = {
      "DIR A:\\PROJECTS\\HOLIDA~1 > ~~~.3",
      "dir a:projects\\holida~1",
      "DIR A:\\Projects\\Holiday Photos 2026\\ > ~~~.3",
      // The same path again, and paths that begin as the one listed last, spelt by real names.
      "DIR A:\\Projects\\Holiday Photos 2026 > ~~~.3",
      "DIR A:\\Projects\\Holiday Photos 2026 > ~~~.3",
      "DIR A:\\Projects\\Holiday Photos 2026\\NOPE > ~~~.4",
      "DIR A:\\Projects\\HOLIDA~1 > ~~~.3",
      "DIR A:\\Projects\\holida~1 > ~~~.3",
      "DIR A:\\PROJECTS\\.\\HOLIDA~1\\.. > ~~~.2",
      "DIR A:\\..\\PROJECTS > ~~~.2",
      "DIR A:\\PROJECTS\\NOPE > ~~~.3",
      "DIR A:\\PROJECTS\\PLAN.TXT > ~~~.3",
      "DIR A:\\PROJECTS\\UP > ~~~.3",
      "DIR A:\\PROJECTS > listing",
      "DIR A:\\PROJECTS\\HOLIDA~1 >> listing",
      "DIR A:\\ >> listing",
      "DIR A:\\NOPE >> listing",
      "DIR B:\\ >> fresh",
      "DIR A:\\PROJECTS > ",
      "FORMAT A: > ~~~.1",
      "DIR B:\\ > ~~~.1",
      "DIR > ~~~.1",
      "",
  };
  commands.insert(commands.end(), odd.begin(), odd.end());
  ExpectSameOutcomes(commands);
}

TEST_F(CommandSessionTest, DeepPathsListAsQxcmdDoesAfterDotsAndJumps) {
  // Ten levels, each with a twin, so that a path may go down, up and across at any depth.
  std::string path = "disk";
  for (int level = 0; level < 10; ++level) {
    tree_.MakeDir(path + "/Twin Folder " + std::to_string(level));
    path += "/Deep Folder " + std::to_string(level);
    tree_.MakeDir(path);
    tree_.WriteFile(path + "/file\t" + std::to_string(level) + ".txt", "x");
  }
  std::string deep = "DIR A:";
  std::vector<std::string> commands;
  for (int level = 0; level < 10; ++level) {
    deep += "\\DEEPFO~1";
    commands.push_back(deep + " > ~~~.1");
  }
  const std::string nine =
      "DIR A:\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1"
      "\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1";
  const std::vector<std::string> jumps = {
      nine + " > ~~~.1",
      nine + "\\..\\TWINFO~1\\.. > ~~~.1",
      // A path with dots that does not begin as the one listed last, then one that does.
      "DIR A:\\DEEPFO~1\\..\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1\\DEEPFO~1"
      "\\DEEPFO~1 > ~~~.1",
      nine + "\\DEEPFO~1 > ~~~.1",
      nine + "\\Deep Folder 9 > ~~~.1",
      nine + "\\..\\TWINFO~1 > ~~~.1",
      nine + "\\deepfo~1 > ~~~.1",
      nine + "\\NOPE\\DEEPER > ~~~.1",
      nine + "\\DEEPFO~1 > ~~~.1",
      "DIR A:\\DEEPFO~1\\TWINFO~1 > ~~~.1",
      nine + "\\TWINFO~1 > ~~~.1",
      nine + " > ~~~.1",
  };
  commands.insert(commands.end(), jumps.begin(), jumps.end());
  ExpectSameOutcomes(commands);
}

TEST_F(CommandSessionTest, AListedDirectoryIsReadAfreshAndTheRootStartsAnew) {
  tree_.MakeDir("disk/Projects");
  tree_.MakeDir("disk/Projects/Holiday Photos 2026");
  tree_.WriteFile("disk/Projects/Holiday Photos 2026/beach.jpeg", "x");
  tree_.MakeDir("disk/Projects/Holiday Photos 2025");
  tree_.WriteFile("disk/Projects/Holiday Photos 2025/snow.jpeg", "x");
  // The directory kept is the one named, by short or by real name, and never a neighbour.
  ExpectSameOutcomes(
      {"DIR A:\\ > ~~~.1", "DIR A:\\PROJECTS > ~~~.2", "DIR A:\\PROJECTS\\HOLIDA~2 > ~~~.3",
       "DIR A:\\Projects\\Holiday Photos 2025 > ~~~.3",
       "DIR A:\\PROJECTS\\Holiday Photos 2026 > ~~~.3", "DIR A:\\PROJECTS\\HOLIDA~1 > ~~~.3"});
  // The directory listed again shows what changed in it since, and so does the root.
  tree_.WriteFile("disk/Projects/added later.txt", "x");
  tree_.MakeDir("disk/New Folder");
  tree_.WriteFile("disk/New Folder/new.txt", "x");
  ExpectSameOutcomes({"DIR A:\\PROJECTS > ~~~.2", "DIR A:\\PROJECTS\\HOLIDA~2 > ~~~.3",
                      "DIR A:\\ > ~~~.1", "DIR A:\\NEWFOL~1 > ~~~.2"});
  // Another drive, then the first again: each is looked up afresh.
  test::TempDir other;
  other.MakeDir("Projects");
  other.WriteFile("Projects/other.txt", "x");
  env_.Set("QXCMD_DRIVE_A", other.Path());
  ExpectSameOutcomes({"DIR A:\\PROJECTS > ~~~.2", "DIR A:\\ > ~~~.1"});
  env_.Set("QXCMD_DRIVE_A", tree_ / "disk");
  ExpectSameOutcomes({"DIR A:\\PROJECTS\\HOLIDA~2 > ~~~.3"});
}

TEST_F(CommandSessionTest, TheRootListedAgainForADiskShowsEveryChangeSince) {
  tree_.MakeDir("disk/Folder");
  tree_.WriteFile("disk/Folder/inner.txt", "x");
  // Each change is made to the names of one round.
  const std::vector<std::function<void(const std::string&)>> changes = {
      [&](const std::string& n) { tree_.WriteFile("disk/file " + n + ".txt", "x"); },
      [&](const std::string& n) {
        std::filesystem::rename(tree_ / ("disk/file " + n + ".txt"), tree_ / ("disk/moved " + n));
      },
      [&](const std::string& n) { tree_.WriteFile("disk/moved " + n, "grown"); },
      [&](const std::string& n) { tree_.MakeDir("disk/Folder " + n); },
      [&](const std::string& n) { std::filesystem::remove(tree_ / ("disk/moved " + n)); },
  };
  session_.StartDisk();
  // A root changed just before it is opened is read again whatever its stamps say; one left
  // alone for longer than they can blur is listed again as read while nothing changes it.
  for (const std::string round : {"1", "2"}) {
    if (round == "2") ::sleep(4);
    ExpectSameOutcomes({"DIR A:\\ > ~volume~.tmp", "DIR A:\\ > ~~~.1", "DIR A:\\FOLDER > ~~~.2"});
    for (const auto& change : changes) {
      change(round);
      ExpectSameOutcomes({"DIR A:\\ > ~~~.1", "DIR A:\\FOLDER > ~~~.2"});
    }
  }
}

// A folder mounted below the drive is another drive's: listed as a mount point and never
// entered, also when it was mounted only after the listing of its parent found a folder there.
// A bind mount of the drive's own filesystem is entered as a folder of it. The session lists
// each as qxcmd does.
TEST_F(CommandSessionTest, AFolderMountedBelowTheDriveIsNotEnteredEvenAfterItsParentWasListed) {
  for (const char* folder : {"disk/Media", "disk/Later", "disk/Again", "disk/Projects"})
    tree_.MakeDir(folder);
  tree_.WriteFile("disk/Projects/plan.txt", "x");
  tree_.WriteFile("disk/Later/under.txt", "x");
  test::ScratchMount media;
  test::ScratchMount again;
  test::ScratchMount later;
  if (!media.MountTmpfs(tree_ / "disk/Media", 1 << 20)) {
    GTEST_SKIP() << "mounting a tmpfs needs the superuser";
  }
  ASSERT_TRUE(again.MountBind(tree_ / "disk/Projects", tree_ / "disk/Again"));
  tree_.WriteFile("disk/Media/inside.txt", "x");
  const std::shared_ptr<Outcome> root = InSession("DIR A:\\ > ~~~.1");
  // The root's entry lines, each entry's status read as its line is made, come before the
  // mount, as the walk reads them before it enters a folder.
  KeptListing::MakePending();
  ASSERT_TRUE(later.MountTmpfs(tree_ / "disk/Later", 1 << 20));
  tree_.WriteFile("disk/Later/mounted.txt", "x");
  const std::vector<std::string> below = {"DIR A:\\LATER > ~~~.2", "DIR A:\\AGAIN > ~~~.2",
                                          "DIR A:\\MEDIA > ~~~.2"};
  std::vector<std::shared_ptr<Outcome>> got;
  for (const std::string& command : below)
    got.push_back(InSession(command));
  KeptListing::MakePending();
  std::map<std::string, std::string> marks;
  for (const test::ReadEntry& entry : ReadBack(root->listing).entries)
    marks[entry.name] = entry.line.substr(13, 5);
  EXPECT_EQ(
      marks,
      (std::map<std::string, std::string>{
          {"AGAIN", "<DIR>"}, {"LATER", "<DIR>"}, {"MEDIA", "<MNT>"}, {"PROJECTS", "<DIR>"}}));
  for (size_t i = 0; i < below.size(); ++i) {
    Outcome expected = AsQxcmd(below[i]);
    for (Outcome* outcome : {got[i].get(), &expected}) {
      outcome->listing = WithoutBytesFree(outcome->listing);
      outcome->console = WithoutBytesFree(outcome->console);
    }
    EXPECT_EQ(*got[i], expected) << below[i];
  }
  EXPECT_NE(got[1]->listing.find("PLAN     TXT"), std::string::npos) << got[1]->listing;
  for (const std::shared_ptr<Outcome>& outcome : {got[0], got[2]})
    EXPECT_EQ(outcome->listing.find("TXT"), std::string::npos) << outcome->listing;
}

TEST_F(CommandSessionTest, ADriveNotReadyIsTriedAgainWhileTheQuestionSaysSo) {
  tree_.MakeDir("disk/DOS");
  tree_.WriteFile("disk/DOS/FORMAT.COM", "format");
  const std::string disk = tree_ / "disk";
  const std::string later = disk + ".later";
  ::setenv("QXCMD_DRIVE_A", later.c_str(), 1);
  std::string asked;
  // The disk comes in at the second question; the third says no.
  auto question = [&](char letter) {
    asked += letter;
    if (asked.size() == 2) std::filesystem::rename(disk, later);
    return asked.size() < 3;
  };
  const std::string notReady = "Not ready reading drive A\r\n";
  std::shared_ptr<Outcome> retried = InSession("DIR A:\\DOS > ~~~.2", question);
  KeptListing::MakePending();
  EXPECT_EQ(asked, "AA");
  Outcome expected = AsQxcmd("DIR A:\\DOS > ~~~.2");
  expected.console = notReady + notReady;
  for (Outcome* outcome : {retried.get(), &expected})
    outcome->listing = WithoutBytesFree(outcome->listing);
  EXPECT_EQ(*retried, expected);
  EXPECT_NE(retried->listing.find("FORMAT   COM"), std::string::npos) << retried->listing;
  // The disk is taken out again; once the question says no, the command fails as qxcmd's
  // does, without a listing.
  std::filesystem::rename(later, disk);
  EXPECT_EQ(*InSession("DIR A:\\ > ~~~.1", question), AsQxcmd("DIR A:\\ > ~~~.1"));
  EXPECT_EQ(asked, "AAA");
  // A letter without a place is no drive to wait for.
  EXPECT_EQ(*InSession("DIR B:\\ > ~~~.1", question), AsQxcmd("DIR B:\\ > ~~~.1"));
  EXPECT_EQ(asked, "AAA");
}

TEST_F(CommandSessionTest, AMediumPulledOutIsSeenOnceTheUserWasAskedOrTheLookIsOld) {
  tree_.MakeDir("disk/Folder");
  tree_.WriteFile("disk/Folder/inner.txt", "x");
  const std::string stick = tree_ / "stick";
  std::filesystem::create_directory_symlink(tree_ / "disk", stick);
  env_.Set("QXCMD_DRIVE_A", stick);
  // What comes between the listing before the medium is pulled out and the listing after it.
  const std::vector<std::pair<std::string, std::function<void()>>> meanwhile = {
      {"a key taken from the user", [] { CountUserWait(); }},
      {"the look grown old", [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }},
  };
  session_.StartDisk();
  for (const auto& [what, wait] : meanwhile) {
    SCOPED_TRACE(what);
    ExpectSameOutcomes({"DIR A:\\ > ~~~.1", "DIR A:\\FOLDER > ~~~.2"});
    std::filesystem::remove(stick);
    wait();
    EXPECT_EQ(InSession("DIR A:\\FOLDER > ~~~.2")->console, "Not ready reading drive A\r\n");
    // After a failed listing the drive is looked at again at once: the medium is back.
    std::filesystem::create_directory_symlink(tree_ / "disk", stick);
    ExpectSameOutcomes({"DIR A:\\FOLDER > ~~~.2"});
  }
}

}  // namespace
}  // namespace qx
