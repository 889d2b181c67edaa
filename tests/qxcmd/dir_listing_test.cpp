#include "qxcmd/dir_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "base/unique_fd.h"
#include "qxcmd/command_line.h"
#include "support/listing_text.h"
#include "support/run_as_nobody.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using test::ReadBack;
using test::ReadListing;
using test::RealPathOf;

// What one command wrote and how it ended.
struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

// Drive A is a fresh temporary tree with the label TEST.
class DirListingTest : public ::testing::Test {
 protected:
  // Runs a command in this process, or in a child as nobody, its output and messages caught
  // in memory files that the child shares.
  CommandResult Run(const std::string& command, bool asNobody = false) {
    UniqueFd out(::memfd_create("out", MFD_CLOEXEC));
    UniqueFd err(::memfd_create("err", MFD_CLOEXEC));
    auto run = [&] { return RunCommandText(command, out.Get(), err.Get()); };
    int status = asNobody ? test::RunAsNobody(run).code : run();
    return {status, test::ReadWholeFile(out.Get()), test::ReadWholeFile(err.Get())};
  }

  test::TempDir tree_;
  test::ScopedEnvironment drive_{{{"QXCMD_DRIVE_A", tree_.Path()}, {"QXCMD_LABEL_A", "TEST"}}};
};

TEST_F(DirListingTest, ListingReadsBackIntoNamesAndKinds) {
  tree_.WriteFile("README.TXT", std::string(30, 'r'));
  tree_.WriteFile("Meeting Notes.markdown", "notes!");
  tree_.WriteFile(".hidden", "x");
  tree_.MakeDir("OLD.SRC");
  tree_.MakeDir("Projects");
  tree_.WriteFile("Projects/plan.txt", "12345");
  ASSERT_EQ(::symlink("Projects", (tree_ / "link").c_str()), 0);
  ::mkfifo((tree_ / "pipe").c_str(), 0644);

  CommandResult root = Run("dir a:\\");
  ASSERT_EQ(root.status, 0) << root.err;
  ReadListing listing = ReadBack(root.out);
  EXPECT_TRUE(listing.allLinesEndCrLf);
  ASSERT_GE(listing.lines.size(), 4u);
  EXPECT_EQ(listing.lines[0], "");
  EXPECT_EQ(listing.lines[1], " Volume in drive A is TEST");
  EXPECT_EQ(listing.lines[2], " Directory of  A:\\");
  EXPECT_EQ(listing.lines[3], "");
  EXPECT_EQ(listing.lines.back().substr(0, 19), "         4 file(s) ");
  std::map<std::string, bool> kinds;
  std::map<std::string, std::string> lines;
  for (const test::ReadEntry& entry : listing.entries) {
    kinds[entry.name] = entry.isDirectory;
    lines[entry.name] = entry.line;
  }
  EXPECT_EQ(kinds, (std::map<std::string, bool>{{"LINK", false},
                                                {"MEETIN~1.MAR", false},
                                                {"OLD.SRC", true},
                                                {"PIPE", false},
                                                {"PROJECTS", true},
                                                {"README.TXT", false}}));
  EXPECT_EQ(lines["README.TXT"].substr(0, 23), "README   TXT        30 ");
  EXPECT_EQ(RealPathOf(lines["MEETIN~1.MAR"]), "/Meeting Notes.markdown");
  EXPECT_EQ(lines["LINK"].substr(12, 6), " <LNK>");
  EXPECT_EQ(lines["OLD.SRC"].size(), 39u);

  // Below the root the dot lines come first; every entry below a renamed directory shows its
  // real path, since its short-name path differs.
  CommandResult below = Run("DIR A:\\PROJECTS");
  ReadListing sub = ReadBack(below.out);
  EXPECT_EQ(sub.lines[2], " Directory of  A:\\PROJECTS");
  EXPECT_EQ(sub.lines[4].substr(0, 18), ".            <DIR>");
  EXPECT_EQ(sub.lines[5].substr(0, 18), "..           <DIR>");
  ASSERT_EQ(sub.entries.size(), 1u);
  EXPECT_EQ(sub.entries[0].name, "PLAN.TXT");
  EXPECT_EQ(RealPathOf(sub.entries[0].line), "/Projects/plan.txt");
}

TEST_F(DirListingTest, PathsResolveByShortOrRealNameAndStayOnTheDrive) {
  tree_.MakeDir("Projects");
  tree_.MakeDir("Projects/Holiday Photos 2026");
  tree_.WriteFile("Projects/file.txt", "x");
  tree_.MakeDir("Caf\u00e9");
  ASSERT_EQ(::symlink("/", (tree_ / "Projects/up").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"A:\\caf\u00e9", " Directory of  A:\\CAF\u00c9"},
      {"A:\\CAF\u00c9", " Directory of  A:\\CAF\u00c9"},
      {"A:\\projects\\holida~1", " Directory of  A:\\PROJECTS\\HOLIDA~1"},
      {"A:\\Projects\\Holiday Photos 2026\\", " Directory of  A:\\PROJECTS\\HOLIDA~1"},
      {"A:PROJECTS\\.\\HOLIDA~1\\..", " Directory of  A:\\PROJECTS"},
      {"A:\\..\\..\\PROJECTS\\..\\..", " Directory of  A:\\"},
  };
  for (const auto& [path, heading] : cases) {
    CommandResult result = Run("DIR " + path);
    EXPECT_EQ(result.status, 0) << path;
    EXPECT_EQ(ReadBack(result.out).lines[2], heading) << path;
  }
  // A link, a file and a missing name are never entered.
  for (const char* path : {"A:\\PROJECTS\\UP", "A:\\PROJECTS\\FILE.TXT", "A:\\NOPE\\.."}) {
    CommandResult result = Run(std::string("DIR ") + path);
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_EQ(result.err, "File not found\r\n") << path;
    ReadListing listing = ReadBack(result.out);
    EXPECT_EQ(listing.lines.size(), 4u) << path;
    EXPECT_TRUE(listing.entries.empty()) << path;
  }
}

TEST_F(DirListingTest, EveryDirectoryIsReachableThroughItsListedShortPath) {
  const std::vector<std::string> awkward = {"Long Directory Name",
                                            "long directory name",
                                            "LONG DIRECTORY NAME",
                                            "dotted.name.dir",
                                            "caf\xC3\xA9",
                                            "\xFF\xFE\xFD",
                                            "UPPER",
                                            "upper",
                                            "a b",
                                            "ALONGN~1",
                                            std::string(255, 'd')};
  std::vector<std::string> relative = {""};
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<std::string> next;
    for (const std::string& parent : relative) {
      for (const std::string& name : awkward) {
        std::string path = parent.empty() ? name : parent + "/" + name;
        tree_.MakeDir(path);
        tree_.WriteFile(path + "/" + "file of " + std::to_string(depth) + ".dat", "x");
        next.push_back(path);
      }
    }
    relative = next;
  }
  // Walk the tree the way the catalog does: every listed directory under its short-name path.
  std::vector<std::string> pending = {"A:\\"};
  size_t directories = 0;
  size_t files = 0;
  while (!pending.empty()) {
    std::string path = pending.back();
    pending.pop_back();
    CommandResult result = Run("DIR " + path);
    ASSERT_EQ(result.status, 0) << path << ": " << result.err;
    for (const test::ReadEntry& entry : ReadBack(result.out).entries) {
      std::string real = RealPathOf(entry.line);
      struct stat status {};
      EXPECT_EQ(::lstat((tree_.Path() + real).c_str(), &status), 0) << entry.line;
      EXPECT_EQ(S_ISDIR(status.st_mode), entry.isDirectory) << entry.line;
      if (!entry.isDirectory) ++files;
      if (!entry.isDirectory) continue;
      ++directories;
      pending.push_back(path + (path.size() == 3 ? "" : "\\") + entry.name);
    }
  }
  EXPECT_EQ(directories, awkward.size() + awkward.size() * awkward.size());
  EXPECT_EQ(files, directories);
}

TEST_F(DirListingTest, HostileNamesKeepOneLinePerEntry) {
  const std::vector<std::string> hostile = {"new\nline",
                                            "carriage\rreturn",
                                            "\x1b[2J\x1b]0;title\x07",
                                            "> out",
                                            "a & b",
                                            "x; y",
                                            "p | q",
                                            "\"quoted\"",
                                            "'single'",
                                            "del\x7f",
                                            std::string(255, 'n'),
                                            "bad\xC3(utf8\xFF",
                                            "$(touch pwned)",
                                            "tab\there"};
  for (const std::string& name : hostile)
    tree_.WriteFile(name, "x");
  CommandResult result = Run("DIR A:\\");
  ASSERT_EQ(result.status, 0);
  ReadListing listing = ReadBack(result.out);
  EXPECT_TRUE(listing.allLinesEndCrLf);
  EXPECT_EQ(listing.entries.size(), hostile.size());
  // Four headings, the entries and the summary: no name made a line of its own.
  EXPECT_EQ(listing.lines.size(), 4 + hostile.size() + 1);
  std::set<std::string> shortNames;
  for (const test::ReadEntry& entry : listing.entries) {
    shortNames.insert(entry.name);
    for (char c : entry.line) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << entry.line;
    }
  }
  EXPECT_EQ(shortNames.size(), hostile.size());
  EXPECT_TRUE(shortNames.contains("NEW_LI~1"));
  EXPECT_TRUE(shortNames.contains("__2J__~1"));
}

// A directory's entries come in byte order of their names: a name before every longer one it
// begins, bytes above 127 after all ASCII ones, dot names left out.
TEST_F(DirListingTest, EntriesAreInByteOrderOfTheirNames) {
  const std::vector<std::string> ordered = {"A", "A B",   "AB",        "ABC",   "Ab",
                                            "a", "a\x7f", "a\xc3\xa9", "a\xff", "b"};
  for (auto name = ordered.rbegin(); name != ordered.rend(); ++name)
    tree_.WriteFile(*name, "x");
  tree_.WriteFile(".hidden", "x");
  UniqueFd fd(::open(tree_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirectoryEntries entries;
  ASSERT_EQ(entries.Read(fd.Get(), true), 0);
  std::vector<std::string> read;
  for (size_t position = 0; position < entries.Size(); ++position)
    read.emplace_back(entries.RealName(position));
  EXPECT_EQ(read, ordered);
}

// A DIR path's components are the parts between backslashes, empty ones left out.
TEST(PathComponentsTest, PartsBetweenBackslashes) {
  using Parts = std::vector<std::string_view>;
  const std::vector<std::pair<std::string_view, Parts>> cases = {
      {"", {}},
      {"\\", {}},
      {"\\\\", {}},
      {"DOCS", {"DOCS"}},
      {"\\DOCS\\", {"DOCS"}},
      {"\\A\\\\BB\\C", {"A", "BB", "C"}},
      {"A\\.\\..\\LONG NAME.TXT", {"A", ".", "..", "LONG NAME.TXT"}},
  };
  for (const auto& [path, parts] : cases)
    EXPECT_EQ(PathComponents(path), parts) << path;
}

TEST_F(DirListingTest, EntryLineColumns) {
  ListedEntry file;
  file.shortName = "BIG.DAT";
  file.kind = ListedKind::kFile;
  file.hasStatus = true;
  // Nine digits end at column 22; a longer size keeps a blank after the extension and pushes
  // the date and the real path on by what it needs, and the reader takes every field back.
  const struct {
    uint64_t size;
    std::string columns;
  } sizes[] = {
      {999999999ull, "BIG      DAT 999999999 "},
      {1000000000ull, "BIG      DAT 1000000000 "},
      {12345678901ull, "BIG      DAT 12345678901 "},
      {18446744073709551615ull, "BIG      DAT 18446744073709551615 "},
  };
  for (const auto& c : sizes) {
    file.size = c.size;
    const std::string line = EntryLine(file, "/big.dat");
    EXPECT_EQ(line.substr(0, c.columns.size()), c.columns);
    EXPECT_EQ(line.size(), c.columns.size() + 16 + 2 + 8) << line;
    std::optional<ListingFields> fields = ParseListingLine(line);
    ASSERT_TRUE(fields.has_value()) << line;
    EXPECT_EQ(fields->size, std::to_string(c.size));
    EXPECT_EQ(fields->date.size(), 10u) << line;
    EXPECT_EQ(fields->realPath, "/big.dat");
  }
  // Ten digits that fill the whole field, as older catalogs have them, are read too.
  std::optional<ListingFields> old =
      ParseListingLine("BIG      DAT9999999999 2024-03-01 09:30  /big.dat");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->extension, "DAT");
  EXPECT_EQ(old->size, "9999999999");
  EXPECT_EQ(old->realPath, "/big.dat");
  ListedEntry directory;
  directory.shortName = "DOCS";
  directory.kind = ListedKind::kDirectory;
  EXPECT_EQ(EntryLine(directory), "DOCS         <DIR>    " + std::string(17, ' '));
  // The date and time in local time, four digits of year, or as the C library prints them.
  for (time_t modified :
       {time_t{0}, time_t{1704067200}, time_t{-31000000000}, time_t{316000000000}}) {
    ListedEntry dated = directory;
    dated.hasStatus = true;
    dated.modified = modified;
    struct tm local {};
    ASSERT_NE(::localtime_r(&modified, &local), nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, " %04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    EXPECT_EQ(EntryLine(dated).substr(22), expected) << modified;
  }
  // The columns count characters, not bytes, and the reader finds the fields by them.
  file.shortName = "\u00c9T\u00c9.\u00c7A";
  file.size = 5;
  const std::string line = EntryLine(file);
  EXPECT_EQ(line.substr(0, 23 + 3), "\u00c9T\u00c9      \u00c7A          5 ");  // three more bytes
  std::optional<ListingFields> fields = ParseListingLine(line);
  ASSERT_TRUE(fields.has_value()) << line;
  EXPECT_EQ(fields->name, "\u00c9T\u00c9");
  EXPECT_EQ(fields->extension, "\u00c7A");
  EXPECT_EQ(fields->size, "5");
  // A wide character across the blank column belongs to neither field: none reads wider.
  EXPECT_EQ(ListedNameField("ABCDEFGH\u957fXY"), "ABCDEFGH");
  EXPECT_EQ(ListedExtensionField("ABCDEFGH\u957fXY"), "XY");
  EXPECT_EQ(VolumeLine('A', ""), " Volume in drive A has no label");
  EXPECT_EQ(VolumeLine('B', "MY\nDISK"), " Volume in drive B is MY?DISK");
  // The path's names are shown printable, however deep the folder.
  EXPECT_EQ(DirectoryLine('A', {}), " Directory of  A:\\");
  EXPECT_EQ(DirectoryLine('A', {"DOCS", "A\tB"}), " Directory of  A:\\DOCS\\A?B");
  std::vector<std::string> deep(9, "D");
  deep[4] = "\x7F\n";
  EXPECT_EQ(DirectoryLine('C', deep), " Directory of  C:\\D\\D\\D\\D\\??\\D\\D\\D\\D");
  // The summary's numbers fill their fields from the right; a longer one pushes the rest on.
  EXPECT_EQ(SummaryLine(0, 0), "         0 file(s)               0 bytes free");
  EXPECT_EQ(SummaryLine(123456789, 999999999999999),
            " 123456789 file(s) 999999999999999 bytes free");
  EXPECT_EQ(SummaryLine(1234567890, UINT64_MAX),
            " 1234567890 file(s) 18446744073709551615 bytes free");
}

// The summary line is told by its words and digits alone, whatever its spacing; nothing that
// merely looks like it counts.
TEST(SummaryLineTest, OnlyBlanksDigitsAndTheWordsInTheirPlaces) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {SummaryLine(0, 0), true},
      {SummaryLine(1234567890, UINT64_MAX), true},
      {" 1 file(s) 2 bytes free", true},
      {"    7 file(s)       9 bytes free", true},
      {"1 file(s) 2 bytes free", false},            // no blank first
      {" file(s) 2 bytes free", false},             // no count
      {"  file(s) 2 bytes free", false},            // blanks for the count
      {" 1 file(s)  bytes free", false},            // no bytes
      {" 1 file(s) bytes free", false},             // the words run into each other
      {" 1 file(s) 2 bytes free ", false},          // a blank after the end
      {" 1 file(s) 2 bytes freed", false},          // more after the end
      {" 1 file(s) 2  bytes free", false},          // two blanks before "bytes"
      {" 1 files 2 bytes free", false},             // another word
      {" 1 file(s)  file(s) 2 bytes free", false},  // the word twice
      {" 1x file(s) 2 bytes free", false},          // a letter in the count
      {" 1 2 file(s) 3 bytes free", false},         // a blank inside the count
      {" 1 file(s) 2 3 bytes free", false},         // a blank inside the bytes
      {" -1 file(s) 2 bytes free", false},          // a sign
      {" 1 file(s) 2\tbytes free", false},          // a tab for a blank
      {" 1 file(s)\t2 bytes free", false},
      {"\t1 file(s) 2 bytes free", false},
      {" 1 file(s) 2 bytes free\r", false},  // the line end is not part of the line
      {" Volume in drive A has no label", false},
      {" bytes free", false},
      {" ", false},
      {"", false},
  };
  for (const auto& [line, summary] : cases)
    EXPECT_EQ(IsSummaryLine(line), summary) << "[" << line << "]";
}

// Entries stamped one second apart, up and down across a zone's changes, show the minute the
// C library gives each: summer time begun and ended, and an offset with seconds left for a
// whole one, whose change falls inside a minute.
TEST(EntryLineTimeTest, EachSecondShowsItsOwnLocalMinuteAcrossZoneChanges) {
  if (::access("/usr/share/zoneinfo/Europe/Amsterdam", R_OK) != 0) GTEST_SKIP() << "no zone data";
  // In a child, so that the zone set here stays out of every other test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TZ", "Europe/Amsterdam", 1);
    ::tzset();
    int wrong = 0;
    for (time_t change : {time_t{-1025745572}, time_t{1774746000}, time_t{1792890000}}) {
      for (int direction : {1, -1}) {
        for (time_t step = -150; step <= 150; ++step) {
          ListedEntry dated;
          dated.shortName = "A";
          dated.kind = ListedKind::kFile;
          dated.hasStatus = true;
          dated.modified = change + direction * step;
          struct tm local {};
          ::localtime_r(&dated.modified, &local);
          char expected[64];
          std::snprintf(expected, sizeof expected, " %04d-%02d-%02d %02d:%02d",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min);
          if (EntryLine(dated).substr(22) != expected) ++wrong;
        }
      }
    }
    ::_exit(wrong == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second shows another minute";
}

TEST_F(DirListingTest, UnreadableDirectorySaysAccessDeniedAndSummary) {
  tree_.MakeDir("LOCKED");
  ::chmod(tree_.Path().c_str(), 0755);
  ::chmod((tree_ / "LOCKED").c_str(), 0);
  // Permissions do not bind the superuser, so the command runs as nobody.
  CommandResult result = Run("DIR A:\\LOCKED", true);
  ::chmod((tree_ / "LOCKED").c_str(), 0755);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Access denied\r\n");
  ReadListing listing = ReadBack(result.out);
  // The line that says so stands in the listing too, so that a reader of it learns of it.
  ASSERT_EQ(listing.lines.size(), 6u);
  EXPECT_EQ(listing.lines[2], " Directory of  A:\\LOCKED");
  EXPECT_EQ(listing.lines[4], kAccessDeniedLine);
  EXPECT_EQ(listing.lines[5].substr(0, 19), "         0 file(s) ");
}

}  // namespace
}  // namespace qx
