// Between two disks the run holds nothing of the disk just catalogued, so that the user can
// unmount it and put in the next one while the another-disk question waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_disk.h"
#include "support/pty_screen.h"
#include "support/qxcat_dialogue.h"
#include "support/scoped_environment.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// The files and folders of the disk that process pid has open, its working folder included.
std::vector<std::string> HeldInside(pid_t pid, const std::string& disk) {
  std::vector<std::string> held;
  const std::string self = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(self + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with(disk)) held.push_back(fd.path().filename().string() + " " + target);
  }
  if (std::filesystem::read_symlink(self + "/cwd", error).string().starts_with(disk)) {
    held.push_back("cwd");
  }
  return held;
}

TEST(DiskChangeTest, NothingOfTheDiskIsHeldAndTheCatalogIsWholeAtTheAnotherDiskQuestion) {
  for (const bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "through COMSPEC" : "built-in interpreter");
    TempDir disk;
    WriteFixtureDisk(disk, {{"README.TXT", "read me\r\n", UtcTime(2024, 3, 1, 9, 30)},
                            {"DOS/BIN/EDIT.EXE", "edit", UtcTime(2022, 11, 2, 17, 45)}});
    TempDir work;
    std::map<std::string, std::string> env = DriveAEnvironment(disk.Path(), "DISK");
    if (!spawned) env.erase("COMSPEC");
    // The program's environment is the test's own with env over it.
    ScopedEnvironment notInherited;
    notInherited.Set("COMSPEC", std::nullopt);
    PtyScreen screen;
    ASSERT_TRUE(screen.Start(QxcatPath(), {}, {.env = env, .workDir = work.Path()}));
    ASSERT_TRUE(AnswerQuestions(screen, {.title = "Box"}));
    ASSERT_TRUE(BeginDisk(screen, 1));
    ASSERT_TRUE(screen.WaitForText(Dialogue::kAnotherDiskQuestion)) << screen.Dump();
    EXPECT_EQ(HeldInside(screen.Pid(), disk.Path()), std::vector<std::string>{});
    // The catalog is whole while the question waits: a run that ends here, however it ends,
    // leaves it as declining does.
    const std::string atQuestion = work.ReadFile("Catalog.txt");
    ASSERT_TRUE(DeclineAnotherDisk(screen).has_value());
    EXPECT_NE(work.ReadFile("Catalog.txt").find("EDIT     EXE"), std::string::npos);
    EXPECT_EQ(atQuestion, work.ReadFile("Catalog.txt"));
  }
}

}  // namespace
}  // namespace qx::test
