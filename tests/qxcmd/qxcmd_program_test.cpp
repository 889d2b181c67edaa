// The real interpreter, started as a child the way the cataloguer starts it: no shell, stdin
// from /dev/null, stdout and stderr into one pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/planted_entry.h"
#include "support/test_paths.h"

#include "qxcmd/drive_map.h"
#include "qxcmd/listing_reader.h"

extern char** environ;

namespace qx {
namespace {

using test::ReadBack;
using test::TempTree;

const std::string kQxcmd = QX_BINARY_DIR "/src/qxcmd/qxcmd";
const std::string kSampleDisk = QX_SOURCE_DIR "/examples/sample-disk";

// How a child ended and everything it wrote to its output and error together.
struct ChildResult {
  int status = -1;
  std::string output;
};

// Runs `program` with `arguments` in `directory`; the environment is this process's without
// any QXCMD_ variable, plus `variables`.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& variables,
                     const std::string& directory = "/") {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 6) != "QXCMD_") environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : variables)
    environment.push_back(name + "=" + value);
  std::vector<char*> envp = test::PointerList(environment);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = test::PointerList(words);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.output.append(buffer, n);
  }
  ::close(pipeFds[0]);
  if (spawned != 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A working directory for the listing files and an empty drives folder, so that nothing of
// the machine's own drive setup leaks in.
class QxcmdProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.Dir("drives"); }

  ChildResult Qxcmd(const std::string& command, std::map<std::string, std::string> variables) {
    variables.emplace("QXCMD_DRIVES", tree_.Path("drives"));
    return RunChild(kQxcmd, {"/C", command}, variables, tree_.Root());
  }

  TempTree tree_;
};

TEST_F(QxcmdProgramTest, RedirectionWritesTheListingFileAndMessagesStayOut) {
  std::map<std::string, std::string> sample = {{"QXCMD_DRIVE_A", kSampleDisk},
                                               {"QXCMD_LABEL_A", "SAMPLE"}};
  ChildResult root = Qxcmd("DIR A:\\ > ~volume~.tmp", sample);
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(root.output, "");
  test::ReadListing listing = ReadBack(Slurp(tree_.Path("~volume~.tmp")));
  ASSERT_GE(listing.lines.size(), 2u);
  EXPECT_EQ(listing.lines[1], " Volume in drive A is SAMPLE");
  EXPECT_FALSE(listing.entries.empty());

  EXPECT_EQ(Qxcmd("dir a:\\dos >> ~volume~.tmp", sample).status, 0);
  std::string both = Slurp(tree_.Path("~volume~.tmp"));
  EXPECT_NE(both.find(" Directory of  A:\\\r\n"), std::string::npos);
  EXPECT_NE(both.find(" Directory of  A:\\DOS\r\n"), std::string::npos);
}

// A DIR that cannot list its directory whole takes back what its redirection wrote: a file
// it created or emptied is gone, a file it appended to keeps only its older lines.
TEST_F(QxcmdProgramTest, IncompleteListingsLeaveNoListingFile) {
  ::symlink("/nonexistent/place", tree_.Path("drives/b:").c_str());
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
  // The file size limit makes a write fail with EFBIG instead of ending the writer.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  const std::string older = "older lines\r\n";
  for (const Case& row : cases) {
    for (const char* arrow : {" > ", " >> "}) {
      for (bool existing : {false, true}) {
        const std::string command = row.command + arrow + "~~~.1";
        SCOPED_TRACE(command + (existing ? " over an older file" : ""));
        if (existing) std::ofstream(tree_.Path("~~~.1"), std::ios::binary) << older;
        std::map<std::string, std::string> variables = row.variables;
        variables.emplace("QXCMD_DRIVES", tree_.Path("drives"));
        ChildResult result =
            row.sizeLimited ? RunChild("/usr/bin/prlimit", {"--fsize=300", kQxcmd, "/C", command},
                                       variables, tree_.Root())
                            : Qxcmd(command, row.variables);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, row.output);
        if (existing && std::string_view(arrow) == " >> ") {
          EXPECT_EQ(Slurp(tree_.Path("~~~.1")), older);
        } else {
          EXPECT_FALSE(Exists(tree_.Path("~~~.1")));
        }
        ::unlink(tree_.Path("~~~.1").c_str());
      }
    }
  }
  ::sigaction(SIGXFSZ, &before, nullptr);
}

// The redirection's file is never reached through a link and never waited on: anything at
// its name that is not a regular file is refused and stays as it was, and so does what a link
// there points to.
TEST_F(QxcmdProgramTest, RedirectionIntoAnythingButARegularFileIsRefused) {
  tree_.Dir("outside");
  tree_.File("outside/kept.txt", "kept bytes");
  const test::OutsideFiles outside = {tree_.Path("outside/kept.txt"),
                                      tree_.Path("outside/made.txt")};
  const std::string kept = test::Fingerprint(outside.existing);
  const std::string target = tree_.Path("~~~.1");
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
      ChildResult result =
          Qxcmd(std::string("DIR A:\\") + arrow + "~~~.1", {{"QXCMD_DRIVE_A", kSampleDisk}});
      EXPECT_EQ(result.status, 1);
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
  tree_.Dir("disk");
  tree_.Dir("disk/LOCKED");
  ::chmod(tree_.Path("disk/LOCKED").c_str(), 0);
  ::chmod(tree_.Root().c_str(), 0777);
  // Permissions do not bind the superuser, so the superuser lists as an ordinary user.
  const std::string command = "DIR A:\\LOCKED > ~~~.1";
  std::vector<std::string> arguments = {"/C", command};
  std::string program = kQxcmd;
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", kQxcmd, "/C", command};
  }
  ChildResult result =
      RunChild(program, arguments,
               {{"QXCMD_DRIVE_A", tree_.Path("disk")}, {"QXCMD_DRIVES", tree_.Path("drives")}},
               tree_.Root());
  ::chmod(tree_.Path("disk/LOCKED").c_str(), 0755);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Access denied\r\n");
  test::ReadListing listing = ReadBack(Slurp(tree_.Path("~~~.1")));
  ASSERT_EQ(listing.lines.size(), 5u);
  EXPECT_EQ(listing.lines[2], " Directory of  A:\\LOCKED");
  EXPECT_EQ(listing.lines[4].substr(0, 19), "         0 file(s) ");
}

TEST_F(QxcmdProgramTest, UnknownCommandsAndTheDrivesFolder) {
  ::symlink(kSampleDisk.c_str(), tree_.Path("drives/c:").c_str());
  // A command that is not known creates nothing.
  ChildResult unknown = Qxcmd("COPY C:\\ D:\\ > ~~~.1", {});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.output, "Bad command or file name\r\n");
  EXPECT_FALSE(Exists(tree_.Path("~~~.1")));
  // The drives folder's entry is followed; the letter is case-insensitive.
  ChildResult linked = Qxcmd("DIR c:\\dos", {});
  EXPECT_EQ(linked.status, 0);
  EXPECT_NE(linked.output.find(" Directory of  C:\\DOS\r\n"), std::string::npos);
  EXPECT_NE(linked.output.find("\r\nFORMAT   COM "), std::string::npos);

  // Without QXCMD_DRIVES the drives folder lies in the configuration folder.
  std::filesystem::create_directories(tree_.Path("config/qxcmd/drives"));
  ::symlink(kSampleDisk.c_str(), tree_.Path("config/qxcmd/drives/d:").c_str());
  ChildResult configured =
      Qxcmd("DIR D:", {{"QXCMD_DRIVES", ""}, {"XDG_CONFIG_HOME", tree_.Path("config")}});
  EXPECT_EQ(configured.status, 0) << configured.output;

  ChildResult usage = RunChild(kQxcmd, {"DIR", "A:\\"}, {});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.output.rfind("Usage: qxcmd /C", 0), 0u) << usage.output;
}

TEST_F(QxcmdProgramTest, HostileNamesRunNothing) {
  tree_.Dir("disk");
  for (const char* name : {"$(touch pwned)", "`touch pwned`", "x; touch pwned", "a & touch pwned",
                           "> pwned", "| touch pwned"}) {
    tree_.File(std::string("disk/") + name);
  }
  ChildResult result = Qxcmd("DIR A:\\ > ~~~.1", {{"QXCMD_DRIVE_A", tree_.Path("disk")}});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(ReadBack(Slurp(tree_.Path("~~~.1"))).entries.size(), 6u);
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(tree_.Root())) {
    made.push_back(entry.path().filename().string());
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"disk", "drives", "~~~.1"}));
}

// A mounted filesystem, undone when it goes.
class LoopMount {
 public:
  LoopMount(const TempTree& tree, const std::string& label) : point_(tree.Path("mnt")) {
    tree.Dir("mnt");
    std::string image = tree.Path("disk.img");
    tree.File("disk.img", "");
    if (::truncate(image.c_str(), 8 << 20) != 0) return;
    if (RunChild("/sbin/mkfs.ext4", {"-q", "-L", label, image}, {}).status != 0) return;
    mounted_ = RunChild("/bin/mount", {"-o", "loop", image, point_}, {}).status == 0;
  }
  ~LoopMount() {
    if (mounted_) RunChild("/bin/umount", {point_}, {});
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Point() const { return point_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

TEST_F(QxcmdProgramTest, LabelOfALoopMountedFilesystemByPointAndByDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs the superuser";
  if (!Exists("/sbin/mkfs.ext4") || !Exists("/bin/mount")) GTEST_SKIP() << "no mkfs.ext4 or mount";
  LoopMount mount(tree_, "QX LABEL");
  if (!mount.Mounted()) GTEST_SKIP() << "loop mounting is not available here";
  std::string device;
  for (const MountEntry& entry : ReadMountInfo()) {
    if (entry.mountPoint == mount.Point()) device = entry.source;
  }
  ASSERT_FALSE(device.empty());
  for (const std::string& place : {mount.Point(), device}) {
    ChildResult result = Qxcmd("DIR A:\\", {{"QXCMD_DRIVE_A", place}});
    EXPECT_EQ(result.status, 0) << place;
    test::ReadListing listing = ReadBack(result.output);
    ASSERT_GE(listing.lines.size(), 2u) << place;
    EXPECT_EQ(listing.lines[1], " Volume in drive A is QX LABEL") << place;
    ASSERT_EQ(listing.entries.size(), 1u) << place;
    EXPECT_EQ(listing.entries[0].name, "LOST_F~1") << place;
  }
}

}  // namespace
}  // namespace qx
