// Entries that cannot be read: every entry of the disk is either in the catalog, or the run
// says that it is not. An I/O error on one system call leaves the drive not ready; no
// permission is named in the catalog and on standard error and ends the run with 3; an
// interpreter that dies part way leaves no listing to be taken for a whole one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/run_as_nobody.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// text followed by blanks up to width characters.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Which interpreter lists the directories.
enum class Path { kBuiltIn, kSpawned };

// A batch run of one disk with drive A at place; standard error kept apart. Without COMSPEC
// the built-in interpreter lists; `comspec` names another one.
BatchOptions RunOptions(const std::string& work, const std::string& place, Path path,
                        const std::string& comspec = QxcmdPath()) {
  BatchOptions options;
  options.input = "ann\r n";
  options.workDir = work;
  options.env = DriveAEnvironment(place, "DISK");
  options.splitError = true;
  if (path == Path::kBuiltIn) {
    options.env.erase("COMSPEC");
    options.dropped = {"COMSPEC"};
  } else {
    options.env["COMSPEC"] = comspec;
  }
  return options;
}

// A root with a file and two levels of folders: five files in all.
void WriteTree(const std::string& root) {
  for (const char* path : {"A.TXT", "B.TXT", "D1/IN1.TXT", "D1/D2/IN2.TXT", "D3/IN3.TXT"})
    WriteWholeFile(root + "/" + path, "data\n");
}

// strace injecting EIO into the call-th `call` of a process, its trace thrown away.
std::vector<std::string> InjectArgs(const std::string& call, int number) {
  return {"-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + call,
          "-e",
          "inject=" + call + ":error=EIO:when=" + std::to_string(number)};
}

// For each of the calls that read a disk failing once with EIO, at each place in the run: the
// run ends with 0 only when the catalog holds every file, on both paths. On the built-in path
// the call fails in qxcat itself, through COMSPEC in each qxcmd the run starts.
TEST(UnreadEntriesTest, AnInjectedIoErrorNeverEndsWithZeroAndFilesMissing) {
  const std::string strace = FindOnPath("strace").value_or("");
  ASSERT_FALSE(strace.empty()) << "strace is not installed";
  TempDir dir;
  const std::string disk = dir / "disk";
  WriteTree(disk);
  for (Path path : {Path::kBuiltIn, Path::kSpawned}) {
    TempDir baseline;
    ASSERT_EQ(RunBatch(QxcatPath(), RunOptions(baseline.Path(), disk, path)).status,
              (ExitStatus{0, 0}));
    const std::string whole = baseline.ReadFile("Catalog.txt");
    const std::string wrapper = dir.WriteScript(path == Path::kBuiltIn ? "unused" : "traced",
                                                "exec \"$QX_STRACE\" "
                                                "$QX_INJECT '" +
                                                    QxcmdPath() + "' \"$@\"\n");
    // The built-in walk enters the folders its listings found with openat2.
    std::vector<std::string> calls = {"newfstatat", "openat", "getdents64"};
    if (path == Path::kBuiltIn) calls.push_back("openat2");
    for (const std::string& call : calls) {
      bool hit = false;
      for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(call + " #" + std::to_string(number) +
                     (path == Path::kBuiltIn ? " built-in" : " spawned"));
        TempDir work;
        std::vector<std::string> inject = InjectArgs(call, number);
        BatchOptions options = RunOptions(work.Path(), disk, path, wrapper);
        // A fault met by the read-ahead's threads is ignored by design: only the walk's count.
        options.env["QXCMD_READ_AHEAD"] = "0";
        BatchResult result;
        if (path == Path::kBuiltIn) {
          options.args = inject;
          options.args.push_back(QxcatPath());
          result = RunBatch(strace, options);
        } else {
          std::string joined;
          for (const std::string& arg : inject)
            joined += arg + " ";
          options.env["QX_STRACE"] = strace;
          options.env["QX_INJECT"] = joined;
          result = RunBatch(QxcatPath(), options);
        }
        ASSERT_EQ(result.status.signal, 0) << result.output << result.error;
        const std::string catalog = work.ReadFile("Catalog.txt");
        if (result.status.code == 0) {
          EXPECT_EQ(catalog, whole) << result.output << result.error;
        } else {
          hit = true;
        }
      }
      EXPECT_TRUE(hit) << call << " never failed a run";
    }
  }
}

// Where the host has no openat2, or a sandbox refuses it, the built-in walk enters every folder
// as it does without it: the same catalog, and status 0.
TEST(UnreadEntriesTest, AHostWithoutOpenat2GetsTheWholeCatalog) {
  const std::string strace = FindOnPath("strace").value_or("");
  ASSERT_FALSE(strace.empty()) << "strace is not installed";
  TempDir dir;
  const std::string disk = dir / "disk";
  WriteTree(disk);
  TempDir baseline;
  ASSERT_EQ(RunBatch(QxcatPath(), RunOptions(baseline.Path(), disk, Path::kBuiltIn)).status,
            (ExitStatus{0, 0}));
  for (const char* error : {"ENOSYS", "EINVAL", "EPERM"}) {
    SCOPED_TRACE(error);
    TempDir work;
    BatchOptions options = RunOptions(work.Path(), disk, Path::kBuiltIn);
    // A leak check cannot run under a tracer; in a build without one the setting is ignored.
    options.env["LSAN_OPTIONS"] = "detect_leaks=0";
    options.args = {"-qq",      "-f",
                    "-o",       "/dev/null",
                    "-e",       "trace=openat2",
                    "-e",       std::string("inject=openat2:error=") + error,
                    QxcatPath()};
    const BatchResult result = RunBatch(strace, options);
    EXPECT_EQ(result.status, (ExitStatus{0, 0})) << result.output << result.error;
    EXPECT_EQ(work.ReadFile("Catalog.txt"), baseline.ReadFile("Catalog.txt"));
  }
}

// A folder of mode 0311 (enter, not list) and one of mode 0444 (list, not enter), catalogued by
// a user whom the permissions bind: each is named in the catalog, with its reason, and on
// standard error, the files that can be read are all there, and the run ends with 3.
TEST(UnreadEntriesTest, FoldersWithoutPermissionAreNamedAndTheRunEndsWithThree) {
  for (Path path : {Path::kBuiltIn, Path::kSpawned}) {
    SCOPED_TRACE(path == Path::kBuiltIn ? "built-in" : "spawned");
    TempDir dir;
    const std::string disk = dir / "disk";
    WriteWholeFile(disk + "/A.TXT", "a\n");
    WriteWholeFile(disk + "/PRIVATE/B.TXT", "b\n");
    WriteWholeFile(disk + "/RO/C.TXT", "c\n");
    WriteWholeFile(disk + "/RO/SUB/D.TXT", "d\n");
    TempDir work;
    for (const std::string& open : {dir.Path(), disk, disk + "/RO/SUB", work.Path()})
      OpenToEveryone(open);
    ::chmod((disk + "/PRIVATE").c_str(), 0311);
    ::chmod((disk + "/RO").c_str(), 0444);
    BatchOptions options = RunOptions(work.Path(), disk, path,
                                      path == Path::kSpawned ? ProgramForNobody(QxcmdPath()) : "");
    BatchResult result = RunAsNobody(QxcatPath(), options);
    ::chmod((disk + "/PRIVATE").c_str(), 0755);
    ::chmod((disk + "/RO").c_str(), 0755);
    EXPECT_EQ(result.status, (ExitStatus{3, 0})) << result.output << result.error;
    EXPECT_EQ(result.error,
              "Could not read A:\\PRIVATE: Access denied\n"
              "Could not read A:\\RO\\C.TXT: Access denied\n"
              "Could not read A:\\RO\\SUB: Access denied\n"
              "3 entries could not be read; the catalog names them.\n");
    const std::string reason = std::string(46, ' ') + "Could not be read: Access denied";
    const std::string catalog = work.ReadFile("Catalog.txt");
    std::vector<std::string> lines;
    for (size_t at = catalog.find("\r\n\\"); at != std::string::npos;
         at = catalog.find("\r\n", at + 2)) {
      const std::string line = catalog.substr(at + 2, catalog.find("\r\n", at + 2) - at - 2);
      if (line.empty()) break;
      lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 7u) << catalog;
    EXPECT_EQ(lines[0].substr(0, 51), Padded("\\", 39) + "A        TXT");
    EXPECT_EQ(lines[1].substr(0, 61), Padded("\\", 39) + "PRIVATE      <DIR>    ");
    EXPECT_EQ(lines[2], reason);
    EXPECT_EQ(lines[3], Padded("\\RO", 39) + "C        TXT <ERR>" + std::string(21, ' '));
    EXPECT_EQ(lines[4], reason);
    EXPECT_EQ(lines[5], Padded("\\RO", 39) + "SUB          <ERR>" + std::string(21, ' '));
    EXPECT_EQ(lines[6], reason);
    EXPECT_TRUE(catalog.ends_with(kRule + "\r\n")) << catalog;
  }
}

// An interpreter that dies of a signal part way, or just after its listing, leaves no listing
// that the run reads: the run ends with 53, and the catalog holds none of that listing's files.
TEST(UnreadEntriesTest, AnInterpreterEndedByASignalLeavesNoListing) {
  const std::string prlimit = FindOnPath("prlimit").value_or("");
  ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
  TempDir dir;
  const std::string disk = dir / "disk";
  // The root's listing is some kilobytes, so a limit of one stops it part way.
  for (int i = 0; i < 60; ++i)
    WriteWholeFile(disk + "/FILE" + std::to_string(i) + ".TXT", "data\n");
  const std::vector<std::string> bodies = {
      "exec '" + prlimit + "' --fsize=1024 '" + QxcmdPath() + "' \"$@\"\n",
      "'" + QxcmdPath() + "' \"$@\"\nkill -KILL $$\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    TempDir work;
    const std::string wrapper = dir.WriteScript("wrapper", body);
    BatchResult result =
        RunBatch(QxcatPath(), RunOptions(work.Path(), disk, Path::kSpawned, wrapper));
    EXPECT_EQ(result.status, (ExitStatus{53, 0})) << result.output << result.error;
    const std::string catalog = work.ReadFile("Catalog.txt");
    EXPECT_EQ(catalog.find("FILE"), std::string::npos) << catalog;
  }
}

// A folder too large for the memory qxcmd may have: it says so and leaves no listing, rather
// than dying with an empty one.
TEST(UnreadEntriesTest, QxcmdOutOfMemoryTakesItsListingBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  const std::string prlimit = FindOnPath("prlimit").value_or("");
  ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
  TempDir disk;
  const std::string name(100, 'n');
  for (int i = 0; i < 100000; ++i)
    WriteWholeFile(disk / (name + std::to_string(i)), "");
  TempDir work;
  BatchOptions options;
  options.args = {"--as=8000000", QxcmdPath(), "/C", "DIR A:\\ > ~~~.1"};
  options.workDir = work.Path();
  options.env = DriveAEnvironment(disk.Path(), "DISK");
  BatchResult result = RunBatch(prlimit, options);
  EXPECT_EQ(result.status, (ExitStatus{1, 0})) << result.output;
  EXPECT_EQ(result.output, "Insufficient memory\r\n");
  EXPECT_FALSE(std::filesystem::exists(work / "~~~.1"));
}

// The read-ahead warms the caches only: with it (from the disk's start) and without it, a user
// whom the permissions bind gets the same catalog byte for byte and the same messages, over a
// tree of many folders with one that may not be listed, which is named once.
TEST(UnreadEntriesTest, ReadAheadLeavesTheCatalogAndTheMessagesAsTheyAre) {
  TempDir dir;
  const std::string disk = dir / "disk";
  for (int top = 0; top < 6; ++top) {
    for (int sub = 0; sub < 8; ++sub) {
      const std::string folder =
          disk + "/Top " + std::to_string(top) + "/Sub " + std::to_string(sub) + "/Deep";
      for (const char* file : {"/a.txt", "/../b.txt", "/../../c.txt"})
        WriteWholeFile(folder + file, "x\n");
    }
  }
  WriteWholeFile(disk + "/Top 3/PRIVATE/Sub/HIDDEN.TXT", "h\n");
  OpenToEveryone(dir.Path());
  OpenToEveryone(disk);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(disk)) {
    if (entry.is_directory()) OpenToEveryone(entry.path());
  }
  ::chmod((disk + "/Top 3/PRIVATE").c_str(), 0311);
  std::string catalogs[2];
  std::string messages[2];
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on ? "with read-ahead" : "without");
    TempDir work;
    OpenToEveryone(work.Path());
    BatchOptions options = RunOptions(work.Path(), disk, Path::kBuiltIn);
    options.env["QXCMD_READ_AHEAD"] = on ? "1" : "0";
    BatchResult result = RunAsNobody(QxcatPath(), options);
    EXPECT_EQ(result.status, (ExitStatus{3, 0})) << result.output << result.error;
    catalogs[on] = work.ReadFile("Catalog.txt");
    messages[on] = result.error;
  }
  ::chmod((disk + "/Top 3/PRIVATE").c_str(), 0755);
  EXPECT_EQ(catalogs[1], catalogs[0]);
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(messages[1],
            "Could not read A:\\TOP3~1\\PRIVATE: Access denied\n"
            "1 entry could not be read; the catalog names it.\n");
  EXPECT_NE(catalogs[1].find("\\TOP5~1\\SUB7~1\\DEEP"), std::string::npos) << catalogs[1];
}

// A tree deeper than the file descriptors the run may hold: failure 67 ("Too many files") on
// both paths, not the drive taken for not ready or the folder for missing.
TEST(UnreadEntriesTest, NoDescriptorLeftIsTooManyFiles) {
  const std::string prlimit = FindOnPath("prlimit").value_or("");
  ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
  TempDir dir;
  std::string deep = dir / "disk";
  for (int level = 0; level < 60; ++level)
    deep += "/D" + std::to_string(level);
  WriteWholeFile(deep + "/END.TXT", "data\n");
  for (Path path : {Path::kBuiltIn, Path::kSpawned}) {
    SCOPED_TRACE(path == Path::kBuiltIn ? "built-in" : "spawned");
    TempDir work;
    BatchOptions options = RunOptions(work.Path(), dir / "disk", path);
    options.args = {"--nofile=40", QxcatPath()};
    BatchResult result = RunBatch(prlimit, options);
    EXPECT_EQ(result.status, (ExitStatus{67, 0})) << result.output << result.error;
  }
}

}  // namespace
}  // namespace qx::test
