// An ISO 9660 image as drive A, read straight from the file by the whole program: no mount,
// no superuser. The catalog shows the recorded short names, the long names as real paths, the
// sizes, dates and the label; a UDF disc without ISO 9660 directories and a damaged image end
// with a clear failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/fixture_disk.h"
#include "support/run_as_nobody.h"
#include "support/scoped_environment.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

bool HasGenisoimage() {
  return std::system("command -v genisoimage >/dev/null") == 0;
}

// A -J -R image labelled HOLIDAYS that nobody may read, with two names that
// collide in 8.3, a folder, and a hidden file that the listing leaves out.
std::string MakeImage(const TempDir& dir) {
  const time_t when = UtcTime(2025, 6, 1, 12, 34);
  WriteFixtureDisk(dir / "tree", {{"Holiday Photo 1.jpg", "one\n", when},
                                  {"Holiday Photo 2.jpg", "two two\n", when},
                                  {"Projects/Meeting Notes.markdown", "notes\n", when},
                                  {"secret.txt", "hidden\n", when}});
  const std::string image = dir / "disc.iso";
  const std::string command =
      "TZ=UTC genisoimage -quiet -J -R -V HOLIDAYS -hidden secret.txt -o '" + image + "' '" +
      (dir / "tree") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  ::chmod(dir.Path().c_str(), 0755);
  ::chmod(image.c_str(), 0644);
  return image;
}

TEST(IsoImageTest, TheCatalogShowsTheDiscsOwnNamesWithoutMountOrSuperuser) {
  if (!HasGenisoimage()) GTEST_SKIP() << "no genisoimage";
  TempDir dir;
  const std::string image = MakeImage(dir);
  const std::regex lines[] = {
      std::regex(R"(\r\n\\ +HOLIDAY_ JPG +4 2025-06-01 12:34  /Holiday Photo 1\.jpg\r\n)"),
      std::regex(R"(\r\n\\ +HOLID000 JPG +8 2025-06-01 12:34  /Holiday Photo 2\.jpg\r\n)"),
      std::regex(R"(\r\n\\PROJECTS +MEETING_ MAR +6 2025-06-01 12:34  /Projects/Meeting )"
                 R"(Notes\.markdown\r\n)"),
      std::regex("Disk is labeled: HOLIDAYS\r\n"),
  };
  for (bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "through COMSPEC" : "built-in interpreter");
    ScopedEnvironment notInherited;
    notInherited.Set("COMSPEC", std::nullopt);
    TempDir work;
    ::chmod(work.Path().c_str(), 0777);
    BatchOptions options;
    options.input = "ann\r n";
    options.workDir = work.Path();
    options.env = DriveAEnvironment(image, "");
    options.env.erase("QXCMD_LABEL_A");
    if (spawned) {
      options.env["COMSPEC"] = ProgramForNobody(QxcmdPath());
    } else {
      options.env.erase("COMSPEC");
    }
    BatchResult result = RunAsNobody(QxcatPath(), options);
    ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
    const std::string catalog = work.ReadFile("Catalog.txt");
    for (const std::regex& line : lines)
      EXPECT_TRUE(std::regex_search(catalog, line)) << catalog;
    EXPECT_EQ(catalog.find("SECRET"), std::string::npos) << catalog;
  }
}

TEST(IsoImageTest, UdfOnlyAndDamagedDiscsEndInAClearFailure) {
  if (!HasGenisoimage()) GTEST_SKIP() << "no genisoimage";
  TempDir dir;
  // A UDF disc's recognition sequence, with no ISO 9660 descriptor beside it.
  std::string udf(20 * 2048, '\0');
  for (auto [sector, id] : {std::pair{16, "BEA01"}, {17, "NSR02"}, {18, "TEA01"}}) {
    udf.replace(size_t(sector) * 2048 + 1, 5, id);
    udf[size_t(sector) * 2048 + 6] = '\1';
  }
  WriteWholeFile(dir / "udf.iso", udf);
  // An image whose folder lies past its end.
  std::string damaged = ReadWholeFile(MakeImage(dir));
  // The directory record, not the path table's entry: its name follows its length.
  size_t record = damaged.find("\x08PROJECTS") - 32;
  for (size_t i = 0; i < 4; ++i)
    damaged[record + 2 + i] = damaged[record + 9 - i] = '\x7F';
  WriteWholeFile(dir / "damaged.iso", damaged);
  for (const char* image : {"udf.iso", "damaged.iso"}) {
    for (bool spawned : {false, true}) {
      SCOPED_TRACE(std::string(image) + (spawned ? " through COMSPEC" : " built-in"));
      TempDir work;
      BatchResult result = RunOnPlace(work, dir / image, spawned);
      EXPECT_EQ(result.status, (ExitStatus{spawned ? 53 : 71, 0})) << result.output;
    }
    // The interpreter says what the place holds instead.
    BatchOptions options;
    options.args = {"/C", "DIR A:\\PROJECTS"};
    options.env = {{"QXCMD_DRIVE_A", dir / image}, {"QXCMD_DRIVES", ""}};
    BatchResult result = RunBatch(QxcmdPath(), options);
    const bool named = result.output.find("Not an ISO 9660 disc\r\n") != std::string::npos;
    EXPECT_EQ(named, image == std::string("udf.iso")) << result.output;
    EXPECT_NE(result.output.find("Not ready reading drive A"), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace qx::test
