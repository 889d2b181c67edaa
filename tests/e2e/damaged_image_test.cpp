// Damaged FAT images catalogued by the whole program in batch use: each ends with a clear
// failure, never a hang, a crash, or status 0 with entries missing. And "." and ".." in a DIR
// path on a FAT image work as on folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

uint32_t Le16(const std::string& image, size_t at) {
  return static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
}

// Where a FAT12 floppy keeps what the patches change.
struct Floppy {
  std::string image;

  size_t FatOffset() const { return Le16(image, 14) * 512; }
  size_t RootOffset() const { return FatOffset() + image[16] * Le16(image, 22) * 512; }
  size_t DataOffset() const { return RootOffset() + Le16(image, 17) * 32; }
  size_t ClusterOffset(uint32_t cluster) const {
    return DataOffset() + (cluster - 2) * static_cast<uint8_t>(image[13]) * 512;
  }

  // The record of the stored 11-byte name `stored` in the directory at `offset`.
  size_t RecordOf(size_t offset, std::string_view stored) const {
    for (size_t at = offset; at + 32 <= image.size(); at += 32) {
      if (std::string_view(image).substr(at, 11) == stored) return at;
    }
    ADD_FAILURE() << stored;
    return 0;
  }
  size_t RootRecord(std::string_view stored) const { return RecordOf(RootOffset(), stored); }
  uint32_t ClusterAt(size_t record) const { return Le16(image, record + 26); }
  void SetCluster(size_t record, uint32_t cluster) {
    image[record + 26] = static_cast<char>(cluster);
    image[record + 27] = static_cast<char>(cluster >> 8);
  }

  // Sets the FAT12 entry of `cluster`.
  void SetFat(uint32_t cluster, uint32_t value) {
    size_t at = FatOffset() + cluster + cluster / 2;
    uint32_t pair = Le16(image, at);
    pair = (cluster & 1) != 0 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
    image[at] = static_cast<char>(pair);
    image[at + 1] = static_cast<char>(pair >> 8);
  }
};

constexpr std::string_view kDocs = "DOCS       ";
constexpr std::string_view kInner = "INNER      ";

struct DamageCase {
  const char* name;
  std::function<void(Floppy&)> patch;
};

const DamageCase kCases[] = {
    {"a folder's chain looping back to its start",
     [](Floppy& f) {
       const uint32_t docs = f.ClusterAt(f.RootRecord(kDocs));
       f.SetFat(docs, docs);
     }},
    {"a subfolder whose first cluster is its parent's",
     [](Floppy& f) {
       const uint32_t docs = f.ClusterAt(f.RootRecord(kDocs));
       f.SetCluster(f.RecordOf(f.ClusterOffset(docs), kInner), docs);
     }},
    {"a folder at a cluster out of range",
     [](Floppy& f) { f.SetCluster(f.RootRecord(kDocs), 0xFF0); }},
    {"an image cut inside its folders",
     [](Floppy& f) { f.image.resize(f.ClusterOffset(f.ClusterAt(f.RootRecord(kDocs))) + 512); }},
    {"an impossible boot sector", [](Floppy& f) { f.image[13] = 3; }},
};

// A floppy image with a folder of 40 files and a folder inside it.
std::string MakeFloppy(const TempDir& dir) {
  const std::string image = dir / "floppy.img";
  dir.WriteFile("data", "some data\n");
  const std::string i = " -i '" + image + "' ";
  std::string script = "set -e; export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null; mformat -C -f 1440" +
                       i + "::; mmd" + i + "::Docs ::Docs/Inner; mcopy" + i + "'" + (dir / "data") +
                       "' ::Docs/Inner/DEEP.TXT";
  for (int n = 1; n <= 40; ++n) {
    script += "; mcopy" + i + "'" + (dir / "data") + "' '::Docs/File number " + std::to_string(n) +
              ".txt'";
  }
  EXPECT_EQ(std::system(script.c_str()), 0) << script;
  return image;
}

TEST(DamagedImageTest, EachEndsInAClearFailureOnBothPaths) {
  if (std::system("command -v mformat >/dev/null") != 0) GTEST_SKIP() << "no mtools";
  TempDir dir;
  const Floppy pristine{ReadWholeFile(MakeFloppy(dir))};
  for (const DamageCase& row : kCases) {
    SCOPED_TRACE(row.name);
    Floppy patched = pristine;
    row.patch(patched);
    const std::string image = dir / "patched.img";
    WriteWholeFile(image, patched.image);
    for (bool spawned : {false, true}) {
      SCOPED_TRACE(spawned ? "through COMSPEC" : "built-in interpreter");
      TempDir work;
      BatchResult result = RunOnPlace(work, image, spawned);
      // Not ready in batch use: "Disk not ready" on the built-in path, "File not found" when
      // the spawned interpreter only says so.
      EXPECT_EQ(result.status, (ExitStatus{spawned ? 53 : 71, 0})) << result.output;
    }
  }
}

TEST(DamagedImageTest, DotComponentsWalkTheImageAsTheyWalkFolders) {
  if (std::system("command -v mformat >/dev/null") != 0) GTEST_SKIP() << "no mtools";
  TempDir dir;
  const std::string image = MakeFloppy(dir);
  auto dir_of = [&](const std::string& path) {
    BatchOptions options;
    options.args = {"/C", "DIR A:" + path};
    options.env = {{"QXCMD_DRIVE_A", image}, {"QXCMD_DRIVES", ""}};
    BatchResult result = RunBatch(QxcmdPath(), options);
    EXPECT_EQ(result.status, (ExitStatus{0, 0})) << path << ": " << result.output;
    return result.output;
  };
  const std::string inner = dir_of("\\DOCS\\INNER");
  ASSERT_NE(inner.find("DEEP     TXT"), std::string::npos) << inner;
  EXPECT_EQ(dir_of("\\DOCS\\.\\INNER"), inner);
  EXPECT_EQ(dir_of("\\DOCS\\INNER\\..\\INNER"), inner);
  EXPECT_EQ(dir_of("\\..\\DOCS\\INNER\\."), inner);
  EXPECT_EQ(dir_of("\\DOCS\\.."), dir_of("\\"));
}

}  // namespace
}  // namespace qx::test
