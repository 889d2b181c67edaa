#include "platform/file_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/print_statement.h"
#include "support/batch_run.h"
#include "support/planted_entry.h"
#include "support/run_as_nobody.h"
#include "temp_folder.h"

namespace qx {
namespace {

using FileChannelsTest = TempFolderTest;

// A folder "outside" beside the working files, holding kept.txt with bytes, and the files of
// it that a planted entry may point to: kept.txt, and made.txt, which must never be created.
test::OutsideFiles MakeOutsideFolder(const std::filesystem::path& folder,
                                     const std::string& bytes) {
  std::filesystem::create_directory(folder / "outside");
  test::WriteWholeFile((folder / "outside/kept.txt").string(), bytes);
  return {(folder / "outside/kept.txt").string(), (folder / "outside/made.txt").string()};
}

// One file's bytes and the lines that reading it gives, one AtEndOfFile before each read.
struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(FileChannelsTest, ReadsLinesAndEndsByteForByte) {
  // The filler and its line end take all of the first block but its last two bytes.
  const std::string fillerLine(FileChannels::kBlockBytes - 10000, 'f');
  const std::string filler = fillerLine + std::string(9996, '\0') + "\r\n";
  const std::vector<ReadCase> cases = {
      {"CR LF line ends", "abc\r\ndef\r\n", {"abc", "def"}},
      {"last line without line end", "abc\r\ndef", {"abc", "def"}},
      {"LF alone is data", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"lone CR ends a line", "a\rb\r\n", {"a", "b"}},
      {"CR right after LF is data", "a\n\rb\r\n", {"a\n\rb"}},
      {"only one CR after LFs is data", "a\n\n\r\rb", {"a\n\n\r", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\n", {"a", ""}},
      {"blank lines come back empty", "\r\n\r\nz\r\n", {"", "", "z"}},
      {"Ctrl-Z ends the text for good", "abc\r\n\x1Axyz\r\n", {"abc"}},
      {"Ctrl-Z inside a line", "ab\x1A\r\ncd", {"ab"}},
      {"only Ctrl-Z", "\x1A", {}},
      {"empty file", "", {}},
      {"NUL bytes are dropped", std::string("a\0b\0\r\n\0", 7), {"ab", ""}},
      {"300-byte line", std::string(300, 'p') + "\r\n", {std::string(300, 'p')}},
      {"tab is data", "a\tb\r\n", {"a\tb"}},
      {"LF late in a line of 8 to 15 bytes", "abcdefghi\njk\r\n", {"abcdefghi\njk"}},
      {"NUL late in a line of 16 bytes or more",
       std::string("abcdefghijklmnopq\0rs\r\n", 22),
       {"abcdefghijklmnopqrs"}},
      // A line is at most 32767 bytes, shorter than a block: a first line of filler brings the
      // line looked at to the block's end.
      {"line over two blocks",
       filler + std::string(1000, 'q'),
       {fillerLine, std::string(1000, 'q')}},
      {"LF after CR in the next block", filler + "x\r\nz", {fillerLine, "x", "z"}},
      {"byte after CR put back across blocks", filler + "x\rz", {fillerLine, "x", "z"}},
      {"Ctrl-Z first in the next block",
       filler + "kk\x1A"
                "k",
       {fillerLine, "kk"}},
      {"LF run across blocks", filler + "x\n\n\rz\r\n", {fillerLine, "x\n\n\rz"}},
      {"NUL first in the next block",
       filler + "nn" + std::string(1, '\0') + "m\r\n",
       {fillerLine, "nnm"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("in.txt", c.bytes);
    FileChannels files;
    files.OpenForInput("in.txt", 2);
    std::vector<std::string> lines;
    while (files.AtEndOfFile(2) == 0)
      lines.push_back(files.ReadLine(2));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(files.AtEndOfFile(2), -1);
    EXPECT_EQ(FailureOf([&] { files.ReadLine(2); }), kInputPastEndOfFile);
    files.CloseAllFiles();
  }
}

// A line beyond the string limit can only come from a path too long for the system.
TEST_F(FileChannelsTest, LineBeyondTheStringLimitIsBadFileName) {
  const size_t limit = 32767;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // the lines read before the read that fails
    uint16_t failure;                // the failure of that read
  };
  const std::vector<Case> cases = {
      {"a line at the limit",
       std::string(limit, 'p') + "\r\nz",
       {std::string(limit, 'p'), "z"},
       kInputPastEndOfFile},
      {"NULs left out",
       std::string(limit, 'p') + std::string(9, '\0'),
       {std::string(limit, 'p')},
       kInputPastEndOfFile},
      {"one byte more", "z\r\n" + std::string(limit + 1, 'p') + "\r\n", {"z"}, kBadFileName},
      {"one byte more without a line end", std::string(limit + 1, 'p'), {}, kBadFileName},
      {"line feeds are data", std::string(40000, '\n'), {}, kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("in.txt", c.bytes);
    FileChannels files;
    files.OpenForInput("in.txt", 2);
    for (const std::string& line : c.lines)
      EXPECT_EQ(files.ReadLine(2), line);
    EXPECT_EQ(FailureOf([&] { files.ReadLine(2); }), c.failure);
    files.CloseAllFiles();
  }
}

TEST_F(FileChannelsTest, ReadsBeforeTheFirstEndTest) {
  WriteFile("in.txt", "first");
  FileChannels files;
  files.OpenForInput("in.txt", 1);
  EXPECT_EQ(files.ReadLine(1), "first");
  EXPECT_EQ(files.AtEndOfFile(1), -1);
}

TEST_F(FileChannelsTest, OutputReachesTheFileInWholeBlocks) {
  constexpr size_t kBlock = FileChannels::kBlockBytes;
  FileChannels files;
  files.OpenForOutput("Catalog.txt", FileChannels::kCatalogChannel);
  PrintTarget& target = files.SelectPrintChannel(1);
  std::string bytes;
  for (size_t i = 0; i < 2 * kBlock + 1000; ++i)
    bytes.push_back(static_cast<char>(i % 256));
  target.WriteBytes(std::string_view(bytes).substr(0, kBlock), {});
  EXPECT_EQ(std::filesystem::file_size("Catalog.txt"), 0u);
  target.WriteBytes(std::string_view(bytes).substr(kBlock, 1), {});
  EXPECT_EQ(std::filesystem::file_size("Catalog.txt"), kBlock);
  // A span longer than the room left fills the block, and the rest goes on in the next.
  target.WriteBytes(std::string_view(bytes).substr(kBlock + 1), {});
  EXPECT_EQ(std::filesystem::file_size("Catalog.txt"), 2 * kBlock);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("Catalog.txt"), bytes);  // every byte unchanged, Ctrl-Z included
}

TEST_F(FileChannelsTest, ExistingFileIsReducedToTheNewLines) {
  WriteFile("Catalog.txt", std::string(5000, 'o'));
  FileChannels files;
  files.OpenForOutput("CATALOG.TXT", 1);
  PrintLine(files.SelectPrintChannel(1), "one");
  PrintLine(files.SelectPrintChannel(1), "two");
  // The old content stays until the first write-out.
  EXPECT_EQ(std::filesystem::file_size("Catalog.txt"), 5000u);
  PrintLine(files.SelectPrintChannel(1), "three");
  files.CloseChannel(1);
  EXPECT_EQ(ReadFile("Catalog.txt"), "one\r\ntwo\r\nthree\r\n");
  // The existing file was used, not a second one differing in case.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST_F(FileChannelsTest, OpenedAndClosedAtOnceLeavesAnEmptyFile) {
  WriteFile("old.txt", "old content");
  FileChannels files;
  files.OpenForOutput("old.txt", 1);
  files.OpenForOutput("new.txt", 2);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("old.txt"), "");
  EXPECT_TRUE(std::filesystem::exists("new.txt"));
  EXPECT_EQ(ReadFile("new.txt"), "");
}

TEST_F(FileChannelsTest, ColumnWidthAndNoLineBreakOnAFile) {
  FileChannels files;
  files.OpenForOutput("out.txt", 1);
  PrintTarget& target = files.SelectPrintChannel(1);
  EXPECT_EQ(target.Width(), 255);
  EXPECT_FALSE(target.AppliesFitRule());
  PrintStatement(target).Str(std::string(300, 'w')).Str(std::string(100, 'v'));
  EXPECT_EQ(target.PrintColumn(), 400 % 256);
  target.WriteBytes("\n\t\x1A", {});  // control bytes leave the column alone
  EXPECT_EQ(target.PrintColumn(), 400 % 256);
  target.WriteBytes("\r", {});
  EXPECT_EQ(target.PrintColumn(), 0);
  target.WriteBytes("\xE9", {});
  EXPECT_EQ(target.PrintColumn(), 1);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("out.txt"), std::string(300, 'w') + std::string(100, 'v') + "\n\t\x1A\r\xE9");
}

TEST_F(FileChannelsTest, FreeChannelIsTheLowestUnused) {
  FileChannels files;
  EXPECT_EQ(files.FreeChannel(), 1);
  files.OpenForOutput("a.txt", 1);
  EXPECT_EQ(files.FreeChannel(), 2);
  files.OpenForOutput("b.txt", 3);
  EXPECT_EQ(files.FreeChannel(), 2);
  files.CloseChannel(1);
  EXPECT_EQ(files.FreeChannel(), 1);
}

TEST_F(FileChannelsTest, OpenAndModeFailures) {
  WriteFile("in.txt", "data\r\n");
  std::filesystem::create_directory("Folder");
  FileChannels files;
  files.OpenForOutput("out.txt", 1);
  files.OpenForInput("in.txt", 2);
  struct FailureCase {
    const char* what;
    std::function<void()> action;
    uint16_t failure;
  };
  const std::vector<FailureCase> cases = {
      {"empty name", [&] { files.OpenForInput("", 5); }, kBadFileNameOrNumber},
      {"channel 0", [&] { files.OpenForOutput("x.txt", 0); }, kBadFileNameOrNumber},
      {"channel 256", [&] { files.OpenForInput("in.txt", 256); }, kBadFileNameOrNumber},
      {"channel in use", [&] { files.OpenForOutput("x.txt", 2); }, kFileAlreadyOpen},
      {"open for output elsewhere", [&] { files.OpenForOutput("OUT.txt", 5); }, kFileAlreadyOpen},
      {"open for input elsewhere", [&] { files.OpenForOutput("in.TXT", 5); }, kFileAlreadyOpen},
      {"record length 0", [&] { files.OpenForInput("in.txt", 5, 0); }, kIllegalFunctionCall},
      {"record length -2", [&] { files.OpenForOutput("x.txt", 5, -2); }, kIllegalFunctionCall},
      {"missing file", [&] { files.OpenForInput("missing.txt", 5); }, kFileNotFound},
      {"missing directory, input", [&] { files.OpenForInput("none/in.txt", 5); }, kPathNotFound},
      {"missing directory, output", [&] { files.OpenForOutput("none/x.txt", 5); }, kPathNotFound},
      {"file as directory", [&] { files.OpenForOutput("in.txt/x.txt", 5); }, kPathNotFound},
      {"directory for input", [&] { files.OpenForInput("folder", 5); }, kPathFileAccessError},
      {"directory for output", [&] { files.OpenForOutput("FOLDER", 5); }, kPathFileAccessError},
      {"pattern", [&] { files.OpenForOutput("*.txt", 5); }, kBadFileName},
      {"refused character", [&] { files.OpenForInput("a|b", 5); }, kBadFileName},
      {"drive prefix", [&] { files.OpenForInput("A:in.txt", 5); }, kDeviceUnavailable},
      {"print to input", [&] { files.SelectPrintChannel(2); }, kBadFileMode},
      {"print to closed", [&] { files.SelectPrintChannel(9); }, kBadFileNameOrNumber},
      {"print to channel 0", [&] { files.SelectPrintChannel(0); }, kBadFileNameOrNumber},
      {"end test of output", [&] { files.AtEndOfFile(1); }, kBadFileMode},
      {"end test of closed", [&] { files.AtEndOfFile(9); }, kBadFileNameOrNumber},
      {"read from closed", [&] { files.ReadLine(300); }, kBadFileNameOrNumber},
      {"read from output", [&] { files.ReadLine(1); }, kBadFileMode},
      {"closing a closed channel", [&] { files.CloseChannel(9); }, kNoFailure},
      {"closing channel 300", [&] { files.CloseChannel(300); }, kNoFailure},
      {"input twice", [&] { files.OpenForInput("IN.TXT", 6); }, kNoFailure},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailureOf(c.action), c.failure);
  }
  // None of the failing opens left a channel or a file behind.
  EXPECT_EQ(files.FreeChannel(), 3);
  EXPECT_FALSE(std::filesystem::exists("x.txt"));
  files.CloseAllFiles();
}

// The files read are the listings, the program's own scratch files: only a regular file is
// read at such a name; anything else there is a refused access, never followed or waited on.
TEST_F(FileChannelsTest, InputReadsOnlyARegularFileAtItsName) {
  const test::OutsideFiles outside = MakeOutsideFolder(folder_, "kept\r\n");
  using test::PlantedKind;
  struct Case {
    PlantedKind kind;
    uint16_t failure;
  };
  const Case cases[] = {
      {PlantedKind::kLinkToFile, kPathFileAccessError},
      {PlantedKind::kDanglingLink, kPathFileAccessError},
      {PlantedKind::kLinkToZero, kPathFileAccessError},
      {PlantedKind::kNamedPipe, kPathFileAccessError},
      {PlantedKind::kFolder, kPathFileAccessError},
      {PlantedKind::kSocket, kPathFileAccessError},
      {PlantedKind::kDevice, kPathFileAccessError},
      // A second name of a file is that file, and reading it changes nothing.
      {PlantedKind::kHardLink, kNoFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::KindName(c.kind));
    if (!test::PlantEntry(c.kind, "~~~.1", outside)) continue;  // a device needs the superuser
    FileChannels files;
    EXPECT_EQ(FailureOf([&] { files.OpenForInput("~~~.1", 1); }), c.failure);
    // A refused open leaves no channel behind.
    EXPECT_EQ(files.FreeChannel(), c.failure == kNoFailure ? 2 : 1);
    files.CloseAllFiles();
    std::filesystem::remove_all("~~~.1");
  }
  EXPECT_FALSE(std::filesystem::exists(outside.missing));
}

// The catalog is the user's own file: a link at its name is followed to a file that exists,
// but no file is created through one, no open waits, and only a regular file or a character
// device is written.
TEST_F(FileChannelsTest, CatalogIsWrittenThroughALinkButOnlyIntoAFileOrADevice) {
  const test::OutsideFiles outside = MakeOutsideFolder(folder_, "old catalog");
  using test::PlantedKind;
  struct Case {
    PlantedKind kind;
    uint16_t failure;
    const char* outsideAfter;  // what the file outside holds afterwards
  };
  const Case cases[] = {
      {PlantedKind::kLinkToFile, kNoFailure, "line\r\n"},
      {PlantedKind::kHardLink, kNoFailure, "line\r\n"},
      {PlantedKind::kLinkToZero, kNoFailure, "old catalog"},
      {PlantedKind::kDanglingLink, kPathFileAccessError, "old catalog"},
      {PlantedKind::kNamedPipe, kPathFileAccessError, "old catalog"},
      {PlantedKind::kFolder, kPathFileAccessError, "old catalog"},
      {PlantedKind::kSocket, kPathFileAccessError, "old catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::KindName(c.kind));
    WriteFile("outside/kept.txt", "old catalog");
    ASSERT_TRUE(test::PlantEntry(c.kind, "Catalog.txt", outside));
    FileChannels files;
    EXPECT_EQ(FailureOf([&] {
                files.OpenForOutput("Catalog.txt", 1);
                PrintLine(files.SelectPrintChannel(1), "line");
                files.CloseAllFiles();
              }),
              c.failure);
    EXPECT_EQ(ReadFile("outside/kept.txt"), c.outsideAfter);
    EXPECT_FALSE(std::filesystem::exists(outside.missing));
    std::filesystem::remove_all("Catalog.txt");
  }
  // A pipe that has a reader is refused all the same.
  ASSERT_TRUE(test::PlantEntry(PlantedKind::kNamedPipe, "Catalog.txt", outside));
  int reader = open("Catalog.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FileChannels files;
  EXPECT_EQ(FailureOf([&] { files.OpenForOutput("Catalog.txt", 1); }), kPathFileAccessError);
  close(reader);
}

TEST_F(FileChannelsTest, ReadOnlyDirectoryRefusesTheCreate) {
  namespace fs = std::filesystem;
  fs::create_directory("locked");
  fs::permissions(".", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  // The superuser may write anywhere, so the open is tried by an ordinary user instead.
  test::ExitStatus tried = test::RunAsNobody([] {
    FileChannels files;
    return FailureOf([&] { files.OpenForOutput("locked/Catalog.txt", 1); });
  });
  EXPECT_EQ(tried, (test::ExitStatus{kPathFileAccessError, 0}));
  fs::permissions("locked", fs::perms::owner_all);
}

TEST_F(FileChannelsTest, FileLockedElsewhereIsPermissionDenied) {
  // A second run in this process: its own open file description holds the lock.
  FileChannels first;
  first.OpenForOutput("Catalog.txt", 1);
  FileChannels second;
  EXPECT_EQ(FailureOf([&] { second.OpenForOutput("catalog.txt", 1); }), kPermissionDenied);
  EXPECT_EQ(second.FreeChannel(), 1);
  first.CloseAllFiles();
  second.OpenForOutput("catalog.txt", 1);
  second.CloseAllFiles();
}

TEST_F(FileChannelsTest, FileLockedByAnotherProcessIsPermissionDenied) {
  WriteFile("Catalog.txt", "kept");
  int locked[2];
  int release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open("Catalog.txt", O_RDONLY);
    char byte = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(locked[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(locked[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  FileChannels files;
  EXPECT_EQ(FailureOf([&] { files.OpenForOutput("CATALOG.TXT", 1); }), kPermissionDenied);
  EXPECT_EQ(ReadFile("Catalog.txt"), "kept");
  (void)!write(release[1], "x", 1);
  EXPECT_EQ(test::WaitForChild(child), (test::ExitStatus{0, 0}));
  for (int fd : {locked[0], locked[1], release[0], release[1]})
    close(fd);
  files.OpenForOutput("CATALOG.TXT", 1);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFile("Catalog.txt"), "");
}

TEST_F(FileChannelsTest, FullDiskAbandonsTheChannel) {
  std::filesystem::create_symlink("/dev/full", "Catalog.txt");
  FileChannels files;
  files.OpenForOutput("Catalog.txt", 1);
  PrintTarget& target = files.SelectPrintChannel(1);
  target.WriteBytes(std::string(FileChannels::kBlockBytes, 'f'), {});
  EXPECT_EQ(FailureOf([&] { target.WriteBytes("g", {}); }), kDiskFull);
  // The channel is free again, and the ending's close has nothing left to report.
  EXPECT_EQ(files.FreeChannel(), 1);
  EXPECT_FALSE(files.IsOpen(std::filesystem::absolute("Catalog.txt").string()));
  EXPECT_EQ(FailureOf([&] { files.CloseAllFiles(); }), kNoFailure);
}

TEST_F(FileChannelsTest, DevicesAreNeverLocked) {
  // Another program writing to the same device is no second run in this directory.
  int other = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  FileChannels files;
  EXPECT_EQ(FailureOf([&] { files.OpenForOutput("/dev/null", 1); }), kNoFailure);
  files.CloseAllFiles();
  close(other);
}

TEST_F(FileChannelsTest, FullDiskAtTheCloseAbandonsTheChannel) {
  FileChannels files;
  files.OpenForOutput("/dev/full", 1);
  files.OpenForOutput("kept.txt", 2);
  PrintLine(files.SelectPrintChannel(1), "lost");
  PrintLine(files.SelectPrintChannel(2), "kept");
  EXPECT_EQ(FailureOf([&] { files.CloseAllFiles(); }), kDiskFull);
  EXPECT_EQ(FailureOf([&] { files.CloseAllFiles(); }), kNoFailure);
  EXPECT_EQ(ReadFile("kept.txt"), "kept\r\n");
}

}  // namespace
}  // namespace qx
