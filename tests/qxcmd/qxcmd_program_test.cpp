// The real interpreter, started as a child the way the cataloguer starts it: no shell, stdin
// from /dev/null, stdout and stderr into one pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "qxcmd/disk_identity.h"
#include "qxcmd/listing_line.h"
#include "support/planted_entry.h"
#include "support/run_as_nobody.h"
#include "support/scoped_environment.h"
#include "support/scratch_mount.h"
#include "support/test_paths.h"

#include "support/listing_text.h"

namespace qx {
namespace {

using test::BatchOptions;
using test::BatchResult;
using test::ReadBack;
using test::ReadWholeFile;
using test::TempDir;

const std::string kQxcmd = test::QxcmdPath();
const std::string kSampleDisk = test::SourcePath("examples/sample-disk");

// The options of a run like the cataloguer's: stdin from /dev/null, stdout and stderr into one
// pipe, in directory, with this process's environment but for its QXCMD_ variables, and
// variables set over it.
BatchOptions ChildOptions(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& variables,
                          const std::string& directory) {
  return {.args = arguments,
          .input = {},
          .workDir = directory,
          .env = variables,
          .timeout = std::chrono::milliseconds(30000),
          .inputFile = "/dev/null",
          .dropped = {"QXCMD_"}};
}

// Runs program with arguments in directory as ChildOptions says.
BatchResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& variables,
                     const std::string& directory = "/") {
  return test::RunBatch(program, ChildOptions(arguments, variables, directory));
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A working directory for the listing files and an empty drives folder, so that nothing of
// the machine's own drive setup leaks in.
class QxcmdProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.MakeDir("drives"); }

  BatchResult Qxcmd(const std::string& command, std::map<std::string, std::string> variables) {
    variables.emplace("QXCMD_DRIVES", tree_ / "drives");
    return RunChild(kQxcmd, {"/C", command}, variables, tree_.Path());
  }

  TempDir tree_;
};

TEST_F(QxcmdProgramTest, RedirectionWritesTheListingFileAndMessagesStayOut) {
  std::map<std::string, std::string> sample = {{"QXCMD_DRIVE_A", kSampleDisk},
                                               {"QXCMD_LABEL_A", "SAMPLE"}};
  BatchResult root = Qxcmd("DIR A:\\ > ~volume~.tmp", sample);
  EXPECT_EQ(root.status.code, 0);
  EXPECT_EQ(root.output, "");
  test::ReadListing listing = ReadBack(ReadWholeFile(tree_ / "~volume~.tmp"));
  ASSERT_GE(listing.lines.size(), 2u);
  EXPECT_EQ(listing.lines[1], " Volume in drive A is SAMPLE");
  EXPECT_FALSE(listing.entries.empty());

  EXPECT_EQ(Qxcmd("dir a:\\dos >> ~volume~.tmp", sample).status.code, 0);
  std::string both = ReadWholeFile(tree_ / "~volume~.tmp");
  EXPECT_NE(both.find(" Directory of  A:\\\r\n"), std::string::npos);
  EXPECT_NE(both.find(" Directory of  A:\\DOS\r\n"), std::string::npos);
}

// A DIR that cannot list its directory whole takes back what its redirection wrote: a file
// it created or emptied is gone, a file it appended to keeps only its older lines.
TEST_F(QxcmdProgramTest, IncompleteListingsLeaveNoListingFile) {
  ASSERT_EQ(::symlink("/nonexistent/place", (tree_ / "drives/b:").c_str()), 0);
  struct Case {
    std::string command;  // without its redirection
    std::map<std::string, std::string> variables;
    std::string output;
    bool sizeLimited = false;  // written under a file size limit the listing does not fit
  };
  const std::map<std::string, std::string> sample = {{"QXCMD_DRIVE_A", kSampleDisk}};
  const Case cases[] = {
      {"DIR \\", {}, "Invalid drive specification\r\n"},
      {"DIR A:\\", {}, "Invalid drive specification\r\n"},
      {"DIR A:\\", {{"QXCMD_DRIVE_A", "/nonexistent/place"}}, "Not ready reading drive A\r\n"},
      {"DIR b:\\", {}, "Not ready reading drive B\r\n"},
      {"DIR A:\\",
       {{"QXCMD_DRIVE_A", kSampleDisk + "/README.TXT"}},
       "Not ready reading drive A\r\n"},
      {"DIR A:\\NOPE", sample, "File not found\r\n"},
      {"DIR A:\\", sample, "Write fault error writing device\r\n", true},
  };
  const std::string older = "older lines\r\n";
  for (const Case& row : cases) {
    for (const char* arrow : {" > ", " >> "}) {
      for (bool existing : {false, true}) {
        const std::string command = row.command + arrow + "~~~.1";
        SCOPED_TRACE(command + (existing ? " over an older file" : ""));
        if (existing) tree_.WriteFile("~~~.1", older);
        std::map<std::string, std::string> variables = row.variables;
        variables.emplace("QXCMD_DRIVES", tree_ / "drives");
        BatchOptions limited =
            ChildOptions({"--fsize=300", kQxcmd, "/C", command}, variables, tree_.Path());
        // The file size limit makes a write fail with EFBIG instead of ending the writer.
        limited.ignoredSignals = {SIGXFSZ};
        BatchResult result = row.sizeLimited ? test::RunBatch("/usr/bin/prlimit", limited)
                                             : Qxcmd(command, row.variables);
        EXPECT_EQ(result.status.code, 1);
        EXPECT_EQ(result.output, row.output);
        if (existing && std::string_view(arrow) == " >> ") {
          EXPECT_EQ(ReadWholeFile(tree_ / "~~~.1"), older);
        } else {
          EXPECT_FALSE(Exists(tree_ / "~~~.1"));
        }
        ::unlink((tree_ / "~~~.1").c_str());
      }
    }
  }
}

// The redirection's file is never reached through a link and never waited on: anything at
// its name that is not a regular file is refused and stays as it was, and so does what a link
// there points to.
TEST_F(QxcmdProgramTest, RedirectionIntoAnythingButARegularFileIsRefused) {
  tree_.MakeDir("outside");
  tree_.WriteFile("outside/kept.txt", "kept bytes");
  const test::OutsideFiles outside = {tree_ / "outside/kept.txt", tree_ / "outside/made.txt"};
  const std::string kept = test::Fingerprint(outside.existing);
  const std::string target = tree_ / "~~~.1";
  using test::PlantedKind;
  for (PlantedKind kind : {PlantedKind::kLinkToFile, PlantedKind::kDanglingLink,
                           PlantedKind::kLinkToZero, PlantedKind::kNamedPipe, PlantedKind::kFolder,
                           PlantedKind::kSocket, PlantedKind::kDevice}) {
    for (const char* arrow : {" > ", " >> "}) {
      SCOPED_TRACE(std::string(test::KindName(kind)) + arrow);
      // A device node needs the superuser; without one the row is left out.
      if (!test::PlantEntry(kind, target, outside)) continue;
      struct stat before {};
      ASSERT_EQ(::lstat(target.c_str(), &before), 0);
      BatchResult result =
          Qxcmd(std::string("DIR A:\\") + arrow + "~~~.1", {{"QXCMD_DRIVE_A", kSampleDisk}});
      EXPECT_EQ(result.status.code, 1);
      EXPECT_EQ(result.output, "File creation error\r\n");
      struct stat after {};
      ASSERT_EQ(::lstat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(test::Fingerprint(outside.existing), kept);
      EXPECT_FALSE(Exists(outside.missing));
      std::filesystem::remove_all(target);
    }
  }
}

// A directory that cannot be read is listed as such, whole: its listing stays for the reader.
TEST_F(QxcmdProgramTest, UnreadableDirectoryKeepsItsAccessDeniedListing) {
  tree_.MakeDir("disk");
  tree_.MakeDir("disk/LOCKED");
  ::chmod((tree_ / "disk/LOCKED").c_str(), 0);
  test::OpenToEveryone(tree_.Path());
  // Permissions do not bind the superuser, so the superuser lists as nobody.
  BatchResult result = test::RunAsNobody(
      kQxcmd, ChildOptions({"/C", "DIR A:\\LOCKED > ~~~.1"},
                           {{"QXCMD_DRIVE_A", tree_ / "disk"}, {"QXCMD_DRIVES", tree_ / "drives"}},
                           tree_.Path()));
  ::chmod((tree_ / "disk/LOCKED").c_str(), 0755);
  EXPECT_EQ(result.status.code, 1);
  EXPECT_EQ(result.output, "Access denied\r\n");
  test::ReadListing listing = ReadBack(ReadWholeFile(tree_ / "~~~.1"));
  // The line that says so stands in the listing too, so that a reader of it learns of it.
  ASSERT_EQ(listing.lines.size(), 6u);
  EXPECT_EQ(listing.lines[2], " Directory of  A:\\LOCKED");
  EXPECT_EQ(listing.lines[4], kAccessDeniedLine);
  EXPECT_EQ(listing.lines[5].substr(0, 19), "         0 file(s) ");
}

TEST_F(QxcmdProgramTest, UnknownCommandsAndTheDrivesFolder) {
  ASSERT_EQ(::symlink(kSampleDisk.c_str(), (tree_ / "drives/c:").c_str()), 0);
  // A command that is not known creates nothing.
  BatchResult unknown = Qxcmd("COPY C:\\ D:\\ > ~~~.1", {});
  EXPECT_EQ(unknown.status.code, 1);
  EXPECT_EQ(unknown.output, "Bad command or file name\r\n");
  EXPECT_FALSE(Exists(tree_ / "~~~.1"));
  // The drives folder's entry is followed; the letter is case-insensitive.
  BatchResult linked = Qxcmd("DIR c:\\dos", {});
  EXPECT_EQ(linked.status.code, 0);
  EXPECT_NE(linked.output.find(" Directory of  C:\\DOS\r\n"), std::string::npos);
  EXPECT_NE(linked.output.find("\r\nFORMAT   COM "), std::string::npos);

  // Without QXCMD_DRIVES the drives folder lies in the configuration folder.
  std::filesystem::create_directories(tree_ / "config/qxcmd/drives");
  ASSERT_EQ(::symlink(kSampleDisk.c_str(), (tree_ / "config/qxcmd/drives/d:").c_str()), 0);
  BatchResult configured =
      Qxcmd("DIR D:", {{"QXCMD_DRIVES", ""}, {"XDG_CONFIG_HOME", tree_ / "config"}});
  EXPECT_EQ(configured.status.code, 0) << configured.output;

  BatchResult usage = RunChild(kQxcmd, {"DIR", "A:\\"}, {});
  EXPECT_EQ(usage.status.code, 2);
  EXPECT_EQ(usage.output.rfind("qxcmd: unexpected argument 'DIR'\nUsage: qxcmd /C", 0), 0u)
      << usage.output;
}

TEST_F(QxcmdProgramTest, HostileNamesRunNothing) {
  tree_.MakeDir("disk");
  for (const char* name : {"$(touch pwned)", "`touch pwned`", "x; touch pwned", "a & touch pwned",
                           "> pwned", "| touch pwned"}) {
    tree_.WriteFile(std::string("disk/") + name, "x");
  }
  BatchResult result = Qxcmd("DIR A:\\ > ~~~.1", {{"QXCMD_DRIVE_A", tree_ / "disk"}});
  EXPECT_EQ(result.status.code, 0) << result.output;
  EXPECT_EQ(ReadBack(ReadWholeFile(tree_ / "~~~.1")).entries.size(), 6u);
  EXPECT_EQ(test::EntryNames(tree_.Path()), (std::vector<std::string>{"disk", "drives", "~~~.1"}));
}

TEST_F(QxcmdProgramTest, LabelOfALoopMountedFilesystemByPointAndByDevice) {
  tree_.MakeDir("mnt");
  test::ScratchMount mount;
  if (!mount.MountExt4Image(tree_ / "disk.img", "QX LABEL", tree_ / "mnt")) {
    GTEST_SKIP() << "mounting an image needs the superuser and loop devices";
  }
  const std::string device = mount.Device();
  ASSERT_FALSE(device.empty());
  for (const std::string& place : {tree_ / "mnt", device}) {
    BatchResult result = Qxcmd("DIR A:\\", {{"QXCMD_DRIVE_A", place}});
    EXPECT_EQ(result.status.code, 0) << place;
    test::ReadListing listing = ReadBack(result.output);
    ASSERT_GE(listing.lines.size(), 2u) << place;
    EXPECT_EQ(listing.lines[1], " Volume in drive A is QX LABEL") << place;
    ASSERT_EQ(listing.entries.size(), 1u) << place;
    EXPECT_EQ(listing.entries[0].name, "LOST_F~1") << place;
  }
  // The volume is known by the UUID in its superblock, which stays when the medium comes back
  // under another device number; the superblock starts at byte 1024, the UUID at its byte 104.
  const std::string superblock = ReadWholeFile(tree_ / "disk.img").substr(1024 + 104, 16);
  std::string uuid;
  for (size_t i = 0; i < superblock.size(); ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(superblock[i]));
    uuid += (i == 4 || i == 6 || i == 8 || i == 10) ? std::string("-") + digits : digits;
  }
  for (const std::string& place : {tree_ / "mnt", device}) {
    test::ScopedEnvironment drive{{{"QXCMD_DRIVE_A", place}}};
    EXPECT_EQ(ResolveDrive('A').identity.key, "uuid " + uuid) << place;
  }
}

// Named as its parent, qxcmd runs on; a parent already gone by the time it starts (another
// process named) ends it at once, before it lists anything.
TEST(QxcmdParentTest, QxcmdEndsWhenTheProgramThatStartedItIsGone) {
  struct Case {
    std::string parent;
    int signal;
  };
  for (const Case& c :
       {Case{std::to_string(getpid()), 0}, Case{std::to_string(getppid()), SIGKILL}}) {
    SCOPED_TRACE(c.parent);
    qx::test::BatchOptions options;
    options.args = {"/C", "DIR"};
    options.env = {{"QXCMD_PARENT_PID", c.parent}};
    qx::test::BatchResult result = qx::test::RunBatch(qx::test::QxcmdPath(), options);
    EXPECT_EQ(result.status.signal, c.signal) << result.output;
  }
}

}  // namespace
}  // namespace qx
