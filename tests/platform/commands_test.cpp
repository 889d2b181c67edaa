#include "platform/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_pattern.h"
#include "support/planted_entry.h"
#include "support/scoped_environment.h"
#include "support/scripted_terminal.h"
#include "support/test_paths.h"
#include "temp_folder.h"

namespace qx {
namespace {

using test::ScopedEnvironment;
using test::ScriptedTerminal;

class CommandsTest : public TempFolderTest {
 protected:
  // A display and a keyboard that never has a key: commands need neither.
  ScriptedTerminal terminal_;
  Console console_{terminal_};
  FileChannels files_;
  DriveSession session_;
};

TEST_F(CommandsTest, ListingIsRedirectedIntoTheCurrentDirectory) {
  std::filesystem::create_directories("disk/SUB");
  WriteFile("disk/FILE.TXT", "12345");
  {
    ScopedEnvironment env({{"COMSPEC", test::QxcmdPath()}, {"QXCMD_DRIVE_A", folder_ / "disk"}});
    RunCommandThrough(console_, test::QxcmdPath(), "DIR A:\\ > ~~~.1");
  }
  std::string listing = ReadFile("~~~.1");
  EXPECT_NE(listing.find("FILE     TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("SUB          <DIR>"), std::string::npos) << listing;
  // Nothing reached the screen: the listing went into the file.
  EXPECT_EQ(console_.GetScreen().RowTrimmed(1), "");
}

TEST_F(CommandsTest, InterpreterMessagesAppearOnTheScreenAndAreNoFailure) {
  ScopedEnvironment comspec({{"COMSPEC", test::QxcmdPath()}});
  console_.GetScreen().SetTextWindow(1, 14);
  RunCommandThrough(console_, test::QxcmdPath(), "FORMAT A: > out");
  EXPECT_EQ(console_.GetScreen().RowTrimmed(1), "Bad command or file name");
  EXPECT_EQ(console_.GetScreen().Row(), 2);
  EXPECT_EQ(console_.GetScreen().Column(), 1);
  EXPECT_FALSE(std::filesystem::exists("out"));
}

TEST_F(CommandsTest, CommandTextIsNeverGivenToAShell) {
  ScopedEnvironment comspec({{"COMSPEC", test::QxcmdPath()}});
  RunCommandThrough(console_, test::QxcmdPath(),
                    "DIR A:\\ ; touch pwned && touch pwned2 | touch pwned3 $(touch pwned4)");
  for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

TEST_F(CommandsTest, MissingInterpreterIsIllegalFunctionCall) {
  for (const char* interpreter : {"/nonexistent/qxcmd", ""}) {
    EXPECT_EQ(FailureOf([&] { RunCommandThrough(console_, interpreter, "DIR A:\\ > ~~~.1"); }),
              kIllegalFunctionCall)
        << interpreter;
  }
}

// The interpreter has exited, but a child it left in the background still holds its output:
// the command is over all the same, with everything the interpreter wrote shown.
TEST_F(CommandsTest, CommandEndsWhenTheInterpreterExitsNotWhenItsOutputCloses) {
  const std::string interpreter = (folder_ / "leaves-a-child").string();
  test::WriteShellScript(interpreter, "(sleep 2; touch \"$PWD/late\") &\necho started\n");
  console_.GetScreen().SetTextWindow(1, 14);
  RunCommandThrough(console_, interpreter, "DIR A:\\ > ~~~.1");
  EXPECT_FALSE(std::filesystem::exists("late")) << "the command waited for the child";
  EXPECT_EQ(console_.GetScreen().RowTrimmed(1), "started");
  // The child did run, holding the output, and is let finish before the folder goes.
  for (int tries = 0; tries < 100 && !std::filesystem::exists("late"); ++tries) {
    usleep(50 * 1000);
  }
  EXPECT_TRUE(std::filesystem::exists("late"));
}

// The interpreter always creates its redirection's file afresh: the stale one goes first, with
// every entry equal to it but for case when the name holds letters.
TEST_F(CommandsTest, StaleRedirectionTargetIsRemovedBeforeTheCommand) {
  std::filesystem::create_directory("outside");
  WriteFile("outside/kept.txt", "kept");
  for (const char* name : {"~volume~.tmp", "~VOLUME~.TMP", "Catalog.txt", "~volume~.tmp2", "~~~.1",
                           "~~~.2", "~~~.10"}) {
    WriteFile(name, "stale");
  }
  std::filesystem::create_hard_link("outside/kept.txt", "~Volume~.Tmp");
  ScopedEnvironment comspec({{"COMSPEC", "/bin/true"}});
  RunCommand(console_, files_, session_, "DIR A:\\ > ~volume~.tmp");
  RunCommand(console_, files_, session_, "DIR A:\\X >~~~.1");
  RunCommand(console_, files_, session_, "DIR A:\\X >> ~~~.2");
  for (const char* gone : {"~volume~.tmp", "~VOLUME~.TMP", "~Volume~.Tmp", "~~~.1"}) {
    EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  }
  // Other names stay, and so does a file that appending would keep.
  for (const char* kept : {"Catalog.txt", "~volume~.tmp2", "~~~.2", "~~~.10"}) {
    EXPECT_EQ(ReadFile(kept), "stale") << kept;
  }
  // A hard link only lost its name here.
  EXPECT_EQ(ReadFile("outside/kept.txt"), "kept");
}

// A link, a pipe, a device or a folder at the redirection's name is refused before anything
// runs (the interpreter here would fail with 5), and stays as it is, never followed.
TEST_F(CommandsTest, AnythingButARegularFileAtTheTargetIsRefused) {
  std::filesystem::create_directory("outside");
  WriteFile("outside/kept.txt", "kept");
  const test::OutsideFiles outside = {(folder_ / "outside/kept.txt").string(),
                                      (folder_ / "outside/made.txt").string()};
  ScopedEnvironment comspec({{"COMSPEC", "/nonexistent/qxcmd"}});
  using test::PlantedKind;
  for (PlantedKind kind : {PlantedKind::kLinkToFile, PlantedKind::kDanglingLink,
                           PlantedKind::kLinkToZero, PlantedKind::kNamedPipe, PlantedKind::kFolder,
                           PlantedKind::kSocket, PlantedKind::kDevice}) {
    // The entry at the name of a command's target, or at a name equal to it but for case.
    const std::pair<const char*, const char*> places[] = {{"~~~.1", "~~~.1"},
                                                          {"~VOLUME~.TMP", "~volume~.tmp"}};
    for (const auto& [name, target] : places) {
      SCOPED_TRACE(std::string(test::KindName(kind)) + " at " + name);
      if (!test::PlantEntry(kind, name, outside)) continue;  // a device needs the superuser
      const std::string command = std::string("DIR A:\\ > ") + target;
      EXPECT_EQ(FailureOf([&] { RunCommand(console_, files_, session_, command); }),
                kPathFileAccessError);
      EXPECT_TRUE(std::filesystem::is_symlink(name) || std::filesystem::exists(name));
      EXPECT_EQ(ReadFile("outside/kept.txt"), "kept");
      EXPECT_FALSE(std::filesystem::exists(outside.missing));
      std::filesystem::remove_all(name);
    }
  }
}

TEST(PatternTest, MatchesLikeTheListingFilePattern) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"~~~.*", "~~~.1", true},
      {"~~~.*", "~~~.12", true},
      {"~~~.*", "~~~", true},
      {"~~~.*", "~~~x.1", false},
      {"~~~.*", "x~~~.1", false},
      {"~volume~.tmp", "~VOLUME~.TMP", true},
      {"~VOLUME~.TMP", "~volume~.tmp", true},
      {"~volume~.tmp", "~volume~.tmp2", false},
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"*.*", "anything.at.all", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST_F(CommandsTest, DeleteMatchingRemovesTheListingFilesOnly) {
  for (const char* name : {"~~~.1", "~~~.2", "~~~.12", "~~~x.1", "Catalog.txt", ".~~~.3"}) {
    WriteFile(name, "x");
  }
  std::filesystem::create_directory("~~~.9");
  DeleteMatching(files_, "~~~.*");
  for (const char* gone : {"~~~.1", "~~~.2", "~~~.12"}) {
    EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  }
  for (const char* kept : {"~~~x.1", "Catalog.txt", ".~~~.3", "~~~.9"}) {
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  }
  EXPECT_EQ(FailureOf([&] { DeleteMatching(files_, "~~~.*"); }), kFileNotFound);
}

TEST_F(CommandsTest, DeleteMatchingStopsAtAFileOpenOnAChannel) {
  for (const char* name : {"~~~.1", "~~~.12", "~~~.2"})
    WriteFile(name, "x");
  files_.OpenForInput("~~~.2", 3);
  EXPECT_EQ(FailureOf([&] { DeleteMatching(files_, "~~~.*"); }), kFileAlreadyOpen);
  // Byte order: ~~~.1 and ~~~.12 come before the open one and stay deleted.
  EXPECT_FALSE(std::filesystem::exists("~~~.1"));
  EXPECT_FALSE(std::filesystem::exists("~~~.12"));
  EXPECT_TRUE(std::filesystem::exists("~~~.2"));
  files_.CloseAllFiles();
}

// The interpreter writes its listing under the name in the command; the reader's spelling
// deletes it all the same.
TEST_F(CommandsTest, DeleteMatchingFindsTheNameWhateverItsCase) {
  std::filesystem::create_directory("disk");
  ScopedEnvironment env({{"COMSPEC", test::QxcmdPath()}, {"QXCMD_DRIVE_A", folder_ / "disk"}});
  RunCommandThrough(console_, test::QxcmdPath(), "DIR A:\\ > ~volume~.tmp");
  ASSERT_TRUE(std::filesystem::exists("~volume~.tmp"));
  DeleteMatching(files_, "~VOLUME~.TMP");
  EXPECT_FALSE(std::filesystem::exists("~volume~.tmp"));
}

}  // namespace
}  // namespace qx
