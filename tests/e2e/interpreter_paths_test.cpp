// The two ways qxcat has its directories listed: by the interpreter built into it, when
// COMSPEC is not set, and by the qxcmd that COMSPEC names, started for every command. Both
// give the same catalog and the same screen; only the started one puts listing files into the
// working directory, and deletes them again.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/scoped_environment.h"
#include "support/scratch_mount.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// How the commands run.
enum class Interpreter { kBuiltIn, kSpawned };

const Interpreter kBoth[] = {Interpreter::kBuiltIn, Interpreter::kSpawned};

const char* NameOf(Interpreter interpreter) {
  return interpreter == Interpreter::kBuiltIn ? "built-in" : "spawned";
}

// The variables of a run that the test's own environment must not give it: the interpreter,
// and the label when the run has none.
const std::vector<std::string> kNotInherited = {"COMSPEC", "QXCMD_LABEL_A"};

// The environment of a run with drive A at place: DriveAEnvironment's, without COMSPEC for
// the built-in interpreter, and without QXCMD_LABEL_A when no label is given.
std::map<std::string, std::string> EnvFor(Interpreter interpreter, const std::string& place,
                                          const std::optional<std::string>& label) {
  std::map<std::string, std::string> env = DriveAEnvironment(place, label.value_or(""));
  if (interpreter == Interpreter::kBuiltIn) env.erase("COMSPEC");
  if (!label) env.erase("QXCMD_LABEL_A");
  return env;
}

// A batch run of qxcat in work over the disk at place: drive a, no comments, a title, one
// disk or more ("y" between them), and "n" at the end.
BatchResult Catalogue(Interpreter interpreter, const TempDir& work, const std::string& place,
                      const std::optional<std::string>& label = "", int disks = 1) {
  std::string keys = "annPaths\r ";
  for (int disk = 1; disk < disks; ++disk)
    keys += "y ";
  keys += "n";
  BatchOptions options;
  options.input = keys;
  options.workDir = work.Path();
  options.env = EnvFor(interpreter, place, label);
  options.dropped = kNotInherited;
  return RunBatch(QxcatPath(), options);
}

// The catalog of a run on each path, which must have ended normally.
std::vector<std::string> CatalogsOfBothPaths(const std::string& place,
                                             const std::optional<std::string>& label,
                                             int disks = 1) {
  std::vector<std::string> catalogs;
  for (Interpreter interpreter : kBoth) {
    TempDir work;
    BatchResult result = Catalogue(interpreter, work, place, label, disks);
    EXPECT_EQ(result.status, (ExitStatus{0, 0})) << NameOf(interpreter) << result.output;
    EXPECT_EQ(EntryNames(work.Path()), std::vector<std::string>{"Catalog.txt"})
        << NameOf(interpreter);
    catalogs.push_back(work.ReadFile("Catalog.txt"));
  }
  return catalogs;
}

TEST(InterpreterPathsTest, FixtureDisksGiveByteIdenticalCatalogs) {
  TempDir awkward;
  WriteFixtureDisk(awkward, {{"Long Directory Name/a file.txt", "1", UtcTime(2024, 1, 2, 3, 4)},
                             {"long directory name/B.TXT", "22", UtcTime(2024, 1, 2, 3, 5)},
                             {"UPPER/upper/Upper/deep.dat", "333", UtcTime(2023, 5, 6, 7, 8)},
                             {"dotted.name.dir/x", "4", UtcTime(2022, 1, 1, 0, 0)},
                             {"caf\xC3\xA9/menu.txt", "55555", UtcTime(2021, 2, 3, 4, 5)},
                             {"new\nline/\x1b[31mred", "6", UtcTime(2020, 3, 4, 5, 6)},
                             {"ALONGN~1/own.txt", "7", UtcTime(2019, 4, 5, 6, 7)},
                             {"A long name/generated.txt", "8", UtcTime(2018, 5, 6, 7, 8)}});
  awkward.MakeDir("empty/emptier");
  std::filesystem::create_directory_symlink(".", awkward / "loop");
  std::string deep = "deep";
  for (int level = 0; level < 30; ++level)
    deep += "/Level " + std::to_string(level);
  awkward.WriteFile(deep + "/bottom.txt", "bottom");

  struct Disk {
    std::string place;
    std::string label;
    int disks;
  };
  const Disk disks[] = {{SourcePath("examples/sample-disk"), "SAMPLE", 1}, {awkward.Path(), "", 2}};
  for (const Disk& disk : disks) {
    std::vector<std::string> catalogs = CatalogsOfBothPaths(disk.place, disk.label, disk.disks);
    ASSERT_EQ(catalogs.size(), 2u);
    EXPECT_GT(catalogs[0].size(), 1000u) << disk.place;
    EXPECT_EQ(catalogs[0], catalogs[1]) << disk.place;
  }
}

// The names created in a folder while a run went on.
class CreatedNames {
 public:
  explicit CreatedNames(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreatedNames() { ::close(fd_); }
  CreatedNames(const CreatedNames&) = delete;
  CreatedNames& operator=(const CreatedNames&) = delete;

  // The names of the events so far, each once.
  std::set<std::string> Names() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names_.insert(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names_;
  }

 private:
  int fd_;
  std::set<std::string> names_;
};

TEST(InterpreterPathsTest, OnlyTheSpawnedInterpreterWritesListingFilesAndBothLeaveNone) {
  TempDir disk;
  WriteFixtureDisk(disk, {{"README.TXT", "r", UtcTime(2024, 1, 1, 0, 0)},
                          {"DOS/FORMAT.COM", "f", UtcTime(2024, 1, 1, 0, 0)},
                          {"DOS/BIN/EDIT.EXE", "e", UtcTime(2024, 1, 1, 0, 0)}});
  const std::set<std::string> written[] = {
      {"Catalog.txt"}, {"Catalog.txt", "~volume~.tmp", "~~~.1", "~~~.2", "~~~.3"}};
  for (Interpreter interpreter : kBoth) {
    TempDir work;
    CreatedNames created(work.Path());
    BatchResult result = Catalogue(interpreter, work, disk.Path());
    ASSERT_EQ(result.status, (ExitStatus{0, 0})) << NameOf(interpreter) << result.output;
    EXPECT_EQ(created.Names(), written[interpreter == Interpreter::kBuiltIn ? 0 : 1])
        << NameOf(interpreter);
    EXPECT_EQ(EntryNames(work.Path()), std::vector<std::string>{"Catalog.txt"})
        << NameOf(interpreter);
  }
}

TEST(InterpreterPathsTest, AShorterListingAtTheSameDepthLeavesNoLinesOfTheLongerOne) {
  // BIG and then SMALL are listed into the same listing file of depth 2.
  TempDir disk;
  std::vector<FixtureFile> files;
  for (int i = 0; i < 40; ++i)
    files.push_back({"BIG/FILE" + std::to_string(i) + ".TXT", "x", UtcTime(2024, 1, 1, 0, 0)});
  files.push_back({"SMALL/ONLY.TXT", "y", UtcTime(2024, 1, 1, 0, 0)});
  WriteFixtureDisk(disk, files);
  for (Interpreter interpreter : kBoth) {
    TempDir work;
    BatchResult result = Catalogue(interpreter, work, disk.Path());
    ASSERT_EQ(result.status, (ExitStatus{0, 0})) << NameOf(interpreter) << result.output;
    const std::string catalog = work.ReadFile("Catalog.txt");
    size_t big = 0;
    size_t small = 0;
    for (size_t at = 0; (at = catalog.find("\r\n\\", at)) != std::string::npos; ++at) {
      big += catalog.compare(at + 2, 5, "\\BIG ") == 0;
      small += catalog.compare(at + 2, 7, "\\SMALL ") == 0;
    }
    EXPECT_EQ(big, 40u) << NameOf(interpreter) << catalog;
    EXPECT_EQ(small, 1u) << NameOf(interpreter) << catalog;
  }
}

// The screen of a run whose drive is not there, at the failure report's key wait.
std::vector<std::string> ScreenAtTheKeyWait(Interpreter interpreter,
                                            std::map<std::string, std::string> env,
                                            const std::string& message) {
  TempDir work;
  PtyScreen screen;
  std::map<std::string, std::string> all = EnvFor(interpreter, "", "");
  for (auto& [name, value] : env)
    all[name] = value;
  // The program in the terminal inherits this process's environment: those variables go for
  // as long as it runs.
  ScopedEnvironment notInherited;
  for (const std::string& name : kNotInherited)
    notInherited.Set(name, std::nullopt);
  EXPECT_TRUE(screen.Start(QxcatPath(), {}, {.env = all, .workDir = work.Path()}));
  AnswerQuestions(screen, {.title = "Paths"});
  BeginDisk(screen, 1);
  EXPECT_TRUE(screen.WaitForText(Dialogue::kKeyWait)) << screen.Dump();
  screen.Settle();
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.Rows(); ++row)
    rows.push_back(screen.RowText(row));
  EXPECT_EQ(rows[0], message) << NameOf(interpreter) << screen.Dump();
  AnswerKeyWait(screen);
  return rows;
}

// A drive that is not ready shows the same message on both paths too, but the built-in
// interpreter then asks what to do (see drive_not_ready_test.cpp).
TEST(InterpreterPathsTest, TheInterpretersMessagesShowTheSameOnBothPaths) {
  TempDir drives;
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"QXCMD_DRIVE_A", ""}, {"QXCMD_DRIVES", drives.Path()}}, "Invalid drive specification"},
  };
  for (const auto& [env, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> builtIn = ScreenAtTheKeyWait(Interpreter::kBuiltIn, env, message);
    std::vector<std::string> spawned = ScreenAtTheKeyWait(Interpreter::kSpawned, env, message);
    EXPECT_EQ(builtIn, spawned);
  }
}

TEST(InterpreterPathsTest, ALoopMountedLabelledStickGivesTheSameCatalogBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs the superuser";
  TempDir base;
  base.MakeDir("mnt");
  const std::string point = base / "mnt";
  ScratchMount stick;
  if (!stick.MountExt4Image(base / "stick.img", "QX STICK", point)) {
    GTEST_SKIP() << "loop mounting is not available here";
  }
  WriteWholeFile(point + "/PHOTOS/BEACH.JPG", "jpg");
  WriteWholeFile(point + "/notes.txt", "notes");
  // The label comes from the filesystem, the place being the mount point or the device.
  for (const std::string& place : {point, stick.Device()}) {
    SCOPED_TRACE(place);
    std::vector<std::string> catalogs = CatalogsOfBothPaths(place, std::nullopt);
    ASSERT_EQ(catalogs.size(), 2u);
    EXPECT_NE(catalogs[0].find("Disk is labeled: QX STICK\r\n"), std::string::npos) << catalogs[0];
    EXPECT_NE(catalogs[0].find("BEACH    JPG         3 "), std::string::npos) << catalogs[0];
    EXPECT_EQ(catalogs[0], catalogs[1]);
  }
}

}  // namespace
}  // namespace qx::test
