// RunCommand without COMSPEC: the interpreter runs inside the program, its listings are held
// by the channel layer, opened, read and deleted like files, and its messages reach the screen
// as those of the qxcmd that COMSPEC would start.
#include "platform/builtin_interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "support/listing_text.h"
#include "support/scoped_environment.h"
#include "support/scripted_terminal.h"
#include "support/test_paths.h"
#include "temp_folder.h"

namespace qx {
namespace {

using test::EntryNames;
using test::QxcmdPath;
using test::ScopedEnvironment;
using test::ScriptedTerminal;
using test::WithoutBytesFree;

// The current directory "work" beside the disk "disk" of drive A, labelled DISK; commands run
// in this process unless a test sets COMSPEC.
class BuiltInInterpreterTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(folder_ / "disk/SUB");
    WriteFile("disk/FILE.TXT", "12345");
    WriteFile("disk/SUB/INNER.TXT", "1");
    std::filesystem::create_directory(folder_ / "work");
    inWork_.emplace(folder_ / "work");
    env_.Set("COMSPEC", std::nullopt);
    env_.Set("QXCMD_DRIVE_A", folder_ / "disk");
    env_.Set("QXCMD_LABEL_A", "DISK");
    // Drive B has no place: the drives folder is empty.
    std::filesystem::create_directory(folder_ / "drives");
    env_.Set("QXCMD_DRIVES", folder_ / "drives");
    env_.Set("TZ", "UTC");
  }
  void TearDown() override {
    files_.CloseAllFiles();
    inWork_.reset();
    TempFolderTest::TearDown();
  }

  // The names in the working directory.
  std::vector<std::string> WorkNames() const { return EntryNames(folder_ / "work"); }

  // The whole text of the file name read through a channel, lines ended by CR LF.
  std::string ReadThroughChannel(const std::string& name) {
    int16_t channel = files_.FreeChannel();
    files_.OpenForInput(name, channel);
    std::string text;
    while (files_.AtEndOfFile(channel) == 0)
      text += files_.ReadLine(channel) + "\r\n";
    files_.CloseChannel(channel);
    return text;
  }

  // The working directory while a test runs.
  std::optional<test::CurrentDirectory> inWork_;
  // Commands run in this process unless a test sets COMSPEC here.
  ScopedEnvironment env_;
  // A terminal that never has a key.
  ScriptedTerminal terminal_;
  Console console_{terminal_};
  FileChannels files_;
  DriveSession session_;
};

TEST_F(BuiltInInterpreterTest, AListingIsHeldInMemoryAndReadsAsTheSpawnedOneIsWritten) {
  RunCommand(console_, files_, session_, "DIR A:\\ > ~volume~.tmp");
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~~~.2");
  EXPECT_EQ(WorkNames(), std::vector<std::string>{});
  // Opened under the other case, as the volume label probe opens it.
  std::string held = ReadThroughChannel("~VOLUME~.TMP");
  std::string heldSub = ReadThroughChannel("~~~.2");
  EXPECT_NE(held.find(" Volume in drive A is DISK\r\n"), std::string::npos) << held;
  EXPECT_NE(heldSub.find("INNER    TXT         1 "), std::string::npos) << heldSub;
  DeleteMatching(files_, "~VOLUME~.TMP");
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~VOLUME~.TMP", 2); }), kFileNotFound);
  EXPECT_EQ(FailureOf([&] { DeleteMatching(files_, "~VOLUME~.TMP"); }), kFileNotFound);

  env_.Set("COMSPEC", QxcmdPath());
  RunCommand(console_, files_, session_, "DIR A:\\ > ~volume~.tmp");
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~~~.2");
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"~volume~.tmp", "~~~.2"}));
  EXPECT_EQ(WithoutBytesFree(held), WithoutBytesFree(ReadFile("~volume~.tmp")));
  EXPECT_EQ(WithoutBytesFree(heldSub), WithoutBytesFree(ReadFile("~~~.2")));
}

TEST_F(BuiltInInterpreterTest, DeleteMatchingRemovesHeldListingsAndStopsAtAnOpenOne) {
  for (const char* name : {"~~~.1", "~~~.12", "~~~.2", "~~~x.1"})
    RunCommand(console_, files_, session_, std::string("DIR A:\\ > ") + name);
  files_.OpenForInput("~~~.2", 3);
  EXPECT_EQ(FailureOf([&] { DeleteMatching(files_, "~~~.*"); }), kFileAlreadyOpen);
  // Byte order: ~~~.1 and ~~~.12 come before the open one and stay deleted.
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~~~.1", 4); }), kFileNotFound);
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~~~.12", 4); }), kFileNotFound);
  files_.CloseChannel(3);
  DeleteMatching(files_, "~~~.*");
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~~~.2", 3); }), kFileNotFound);
  EXPECT_EQ(FailureOf([&] { DeleteMatching(files_, "~~~.*"); }), kFileNotFound);
  files_.OpenForInput("~~~x.1", 3);
  EXPECT_EQ(WorkNames(), std::vector<std::string>{});
}

// The listings left by a walk are deleted at the end of a disk whether few or many: one that is
// the open catalog under another name on the disk (a link) stops the deletion there.
TEST_F(BuiltInInterpreterTest, DeletingAWalksListingsStopsAtTheOpenCatalogUnderTheirName) {
  auto isListing = [](std::string_view name) { return name.starts_with("~~~."); };
  for (int count : {3, 12}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (linked ? " linked" : ""));
      files_.OpenForOutput("Catalog.txt", 1);
      if (linked)
        std::filesystem::create_hard_link(folder_ / "work/Catalog.txt", folder_ / "work/~~~.2");
      for (int depth = 1; depth <= count; ++depth) {
        RunCommand(console_, files_, session_, "DIR A:\\ > ~~~." + std::to_string(depth));
      }
      const uint16_t failure = FailureOf([&] { DeleteScratchFiles(files_, isListing); });
      EXPECT_EQ(failure, linked ? kFileAlreadyOpen : kNoFailure);
      // The listings before the linked one in byte order are gone, the rest still held.
      EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~~~.1", 2); }), kFileNotFound);
      if (linked) {
        files_.OpenForInput("~~~.3", 2);
        files_.CloseChannel(2);
      }
      files_.CloseAllFiles();
      std::filesystem::remove(folder_ / "work/~~~.2");
      std::filesystem::remove(folder_ / "work/Catalog.txt");
      DeleteScratchFiles(files_, isListing);
    }
  }
}

// A listing made again under its name, in any case, replaces the old one for the opens that
// follow, while a channel opened before reads the old one to its end.
TEST_F(BuiltInInterpreterTest, AListingMadeAgainReplacesItWhileAnOpenChannelReadsTheOldOne) {
  RunCommand(console_, files_, session_, "DIR A:\\ > ~~~.2");
  const std::string root = ReadThroughChannel("~~~.2");
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~~~.2");
  const std::string sub = ReadThroughChannel("~~~.2");
  ASSERT_NE(sub.find("INNER    TXT"), std::string::npos) << sub;
  files_.OpenForInput("~~~.2", 3);
  const std::string firstLine = files_.ReadLine(3);
  RunCommand(console_, files_, session_, "DIR A:\\ > ~~~.2");
  std::string oldText = firstLine + "\r\n";
  while (files_.AtEndOfFile(3) == 0)
    oldText += files_.ReadLine(3) + "\r\n";
  files_.CloseChannel(3);
  EXPECT_EQ(oldText, sub);
  EXPECT_EQ(WithoutBytesFree(ReadThroughChannel("~~~.2")), WithoutBytesFree(root));
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~~~.2");
  RunCommand(console_, files_, session_, "DIR A:\\ > ~~~.2");
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~~~.2");
  EXPECT_EQ(WithoutBytesFree(ReadThroughChannel("~~~.2")), WithoutBytesFree(sub));
  // Under the name's last spelling, which a delete of exactly that name takes.
  RunCommand(console_, files_, session_, "DIR A:\\ > ~VOLUME~.TMP");
  RunCommand(console_, files_, session_, "DIR A:\\SUB > ~volume~.tmp");
  EXPECT_EQ(WithoutBytesFree(ReadThroughChannel("~VOLUME~.TMP")), WithoutBytesFree(sub));
  DeleteMatching(files_, "~volume~.tmp");
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~VOLUME~.TMP", 2); }), kFileNotFound);
  EXPECT_EQ(WorkNames(), std::vector<std::string>{});
}

TEST_F(BuiltInInterpreterTest, AStaleListingOnDiskIsNeverReadInsteadOfTheHeldOne) {
  WriteFile("~~~.1", "STALE    TXT         1 2000-01-01 00:00\r\n");
  WriteFile("~VOLUME~.TMP", "\r\n Volume in drive A is STALE\r\n");
  RunCommand(console_, files_, session_, "DIR A:\\ > ~~~.1");
  RunCommand(console_, files_, session_, "DIR A:\\ > ~volume~.tmp");
  EXPECT_EQ(ReadThroughChannel("~~~.1").find("STALE"), std::string::npos);
  EXPECT_NE(ReadThroughChannel("~VOLUME~.TMP").find(" Volume in drive A is DISK\r\n"),
            std::string::npos);
  // A listing that is not whole is taken back: no listing is there, whatever the disk holds;
  // one appended to loses only what was appended.
  RunCommand(console_, files_, session_, "DIR B:\\ > ~~~.1");
  EXPECT_EQ(FailureOf([&] { files_.OpenForInput("~~~.1", 2); }), kFileNotFound);
  RunCommand(console_, files_, session_, "DIR A:\\ > ~~~.5");
  const std::string whole = ReadThroughChannel("~~~.5");
  RunCommand(console_, files_, session_, "DIR A:\\NOPE >> ~~~.5");
  EXPECT_EQ(WithoutBytesFree(ReadThroughChannel("~~~.5")), WithoutBytesFree(whole));
  // The pattern takes the held listings and the files alike.
  DeleteMatching(files_, "~~~.*");
  DeleteMatching(files_, "~VOLUME~.TMP");
  EXPECT_EQ(WorkNames(), std::vector<std::string>{});
}

TEST_F(BuiltInInterpreterTest, MessagesAndListingsOnTheScreenAreTheSpawnedInterpretersOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"FORMAT A: > out", "Now searching A:\\Bad command or file name\n"},
      {"DIR B:\\ > ~~~.1", "Invalid drive specification\n"},
      {"DIR A:\\NOPE > ~~~.1", "File not found\n"},
      {"DIR A:\\SUB", "\nINNER    TXT         1 "},
      {"DIR A:\\ > ", "File creation error\n"},
      {"DIR", "Invalid drive specification\n"},
  };
  for (const auto& [command, shown] : cases) {
    std::vector<std::string> screens;
    for (const std::optional<std::string>& comspec :
         {std::optional<std::string>(), std::optional(QxcmdPath())}) {
      env_.Set("COMSPEC", comspec);
      Console console(terminal_);
      Screen& screen = console.GetScreen();
      screen.SetTextWindow(1, 14);
      // The status line as the walk leaves it, the cursor after the path.
      screen.MoveTo(1, 1);
      for (char c : std::string("Now searching A:\\"))
        screen.WriteChar(static_cast<uint8_t>(c));
      RunCommand(console, files_, session_, command);
      std::string rows;
      for (int row = 1; row <= Screen::kRows; ++row)
        rows += screen.RowTrimmed(row) + "\n";
      rows += "cursor " + std::to_string(screen.Row()) + "," + std::to_string(screen.Column());
      screens.push_back(WithoutBytesFree(rows));
    }
    EXPECT_EQ(screens[0], screens[1]) << command;
    EXPECT_NE(screens[0].find(shown), std::string::npos) << screens[0];
    std::filesystem::remove("~~~.1");
  }
  EXPECT_FALSE(std::filesystem::exists("out"));
}

}  // namespace
}  // namespace qx
