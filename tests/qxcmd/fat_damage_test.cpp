// Damaged and hostile FAT images: each patch of a floppy image gives a clear error or a safe
// result, never a crash, a hang or a read outside the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qxcmd/fat_image.h"

namespace qx {
namespace {

using test::RunFatTool;

// Offsets in the floppy image that the patches change.
struct Landmarks {
  // Read from the undamaged image and left alone by the patches, so the offsets it gives stay
  // usable after a patch has broken the boot sector in `image`.
  FatLayout layout;
  std::string image;

  // The offset of the root directory's record of the stored 11-byte name `stored`.
  size_t RecordOf(std::string_view stored) const {
    std::string_view root(image.data() + layout.rootOffset, layout.rootBytes);
    // Directory records are 32 bytes each, and a short record starts with its 11 name bytes.
    for (size_t at = 0; at < root.size(); at += 32) {
      if (root.substr(at, 11) == stored) return layout.rootOffset + at;
    }
    // A failure that does not stop the test: the caller goes on with offset 0, but the test
    // already counts as failed.
    ADD_FAILURE() << stored;
    return 0;
  }

  // The first cluster of the root's entry `stored`.
  uint32_t ClusterOf(std::string_view stored) const {
    // Bytes 26 and 27 of a record hold the first cluster's low 16 bits, low byte first.
    size_t at = RecordOf(stored) + 26;
    return static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
  }

  // The FAT12 entry of `cluster`.
  uint32_t Fat(uint32_t cluster) const {
    // An entry takes 12 bits, so two share three bytes. Cluster 2 starts at byte 3 and uses the
    // low 12 bits of the pair; cluster 3 starts at byte 4 and uses the high 12 bits.
    size_t at = layout.fatOffset + cluster + cluster / 2;
    uint32_t pair = static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
  }

  // Sets the FAT12 entry of `cluster` to `value`.
  void SetFat(uint32_t cluster, uint32_t value) {
    size_t at = layout.fatOffset + cluster + cluster / 2;
    uint32_t pair = static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
    // Keeps the four bits that belong to the neighbouring entry. `value` must fit in 12 bits, or
    // for an even cluster it would spill into that neighbour.
    pair = (cluster & 1) != 0 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
    image[at] = static_cast<char>(pair);
    image[at + 1] = static_cast<char>(pair >> 8);
  }
};

// How a patched image reads.
enum class Outcome { kNotFat, kDamaged, kReads };

// One row of the table. kNotFat means that opening fails, kDamaged that the volume opens but its
// walk gives exactly one error, and kReads that the walk gives none. `check` runs only for images
// that open.
struct DamageCase {
  const char* name;
  std::function<void(Landmarks&)> patch;
  Outcome outcome;
  std::function<void(const test::FatWalk&)> check = nullptr;
};

// Names as a record stores them: eight bytes and three for the extension, padded with blanks,
// without a dot.
constexpr std::string_view kDocs = "DOCS       ";
constexpr std::string_view kPhotos = "PHOTOS~1   ";

// Whether a walk line shows `text`.
bool Shows(const test::FatWalk& walk, std::string_view text) {
  return std::any_of(walk.lines.begin(), walk.lines.end(),
                     [&](const std::string& line) { return line.find(text) != line.npos; });
}

// Bytes 11 to 23 are boot sector fields, low byte first: 3 in byte 12 turns 512 bytes per sector
// into 768. Clusters count from 2, so clusterCount + 1 is the last one and clusterCount + 2 the
// first out of range.
const DamageCase kCases[] = {
    {"zero bytes per sector", [](Landmarks& m) { m.image[11] = m.image[12] = 0; },
     Outcome::kNotFat},
    {"bytes per sector not a power of two", [](Landmarks& m) { m.image[12] = 3; },
     Outcome::kNotFat},
    {"three sectors per cluster", [](Landmarks& m) { m.image[13] = 3; }, Outcome::kNotFat},
    {"no reserved sectors", [](Landmarks& m) { m.image[14] = m.image[15] = 0; }, Outcome::kNotFat},
    {"no FATs", [](Landmarks& m) { m.image[16] = 0; }, Outcome::kNotFat},
    {"FAT region past the image", [](Landmarks& m) { m.image[22] = m.image[23] = '\xFF'; },
     Outcome::kNotFat},
    {"cut before the first cluster", [](Landmarks& m) { m.image.resize(8192); }, Outcome::kNotFat},
    {"cut inside the data", [](Landmarks& m) { m.image.resize(m.layout.dataOffset + 4096); },
     Outcome::kDamaged},
    {"chain looping back",
     [](Landmarks& m) {
       // The second cluster's entry is pointed back at the first. This needs a folder of at least
       // two clusters, which the many long names in Docs provide.
       uint32_t first = m.ClusterOf(kDocs);
       m.SetFat(m.Fat(first), first);
     },
     Outcome::kDamaged},
    {"chain to a cluster out of range",
     [](Landmarks& m) { m.SetFat(m.ClusterOf(kDocs), m.layout.clusterCount + 2); },
     Outcome::kDamaged},
    {"free cluster in a chain", [](Landmarks& m) { m.SetFat(m.ClusterOf(kDocs), 0); },
     Outcome::kDamaged},
    {"bad cluster in a chain", [](Landmarks& m) { m.SetFat(m.ClusterOf(kDocs), 0xFF7); },
     Outcome::kDamaged},
    // A folder whose first cluster is 0 would stand for the root: read, it would never end.
    {"folder at cluster 0",
     [](Landmarks& m) { m.image[m.RecordOf(kDocs) + 26] = m.image[m.RecordOf(kDocs) + 27] = 0; },
     Outcome::kDamaged},
    {"long name with a wrong checksum",
     [](Landmarks& m) { m.image[m.RecordOf(kPhotos) - 32 + 13] ^= 1; }, Outcome::kReads,
     [](const test::FatWalk& walk) {
       EXPECT_TRUE(Shows(walk, " | PHOTOS~1 | <DIR> | "));
       // The leading bar ties the match to a column after the folder's path.
       EXPECT_FALSE(Shows(walk, "| Photos 2026"));
     }},
    {"long name with an ordinal missing",
     [](Landmarks& m) { m.image[m.RecordOf("SOMELO~1TXT") - 64] = 0x43; }, Outcome::kReads,
     [](const test::FatWalk& walk) {
       // The name's 29 characters take three records, stored 3, 2, 1 before the short one; the
       // patch makes the middle one a second 3. Size 4 is that of "some".
       EXPECT_TRUE(Shows(walk, " | SOMELO~1.TXT | 4 | "));
       EXPECT_FALSE(Shows(walk, "Some long"));
     }},
    {"control bytes in names",
     [](Landmarks& m) {
       // Looked up before the patch, since the record no longer matches its name afterwards.
       size_t record = m.RecordOf("SOMELO~1TXT");
       m.image.replace(record, 3, "\x1B[\x01");
       // A C1 control in place of the first letter of a long name whose checksum still holds.
       m.image[m.RecordOf(kPhotos) - 32 + 1] = '\x85';
     },
     Outcome::kReads,
     [](const test::FatWalk& walk) {
       EXPECT_TRUE(Shows(walk, " | ?[?ELO~1.TXT | "));
       EXPECT_TRUE(Shows(walk, " | ?hotos 2026"));
       for (const std::string& line : walk.lines) {
         for (char c : line)
           EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
         // U+0085 is C2 85 in UTF-8, and neither byte is below 0x20, so the loop above would miss
         // it.
         EXPECT_EQ(line.find("\xC2\x85"), line.npos) << line;
       }
     }},
};

TEST(FatDamageTest, DamagedImagesGiveAnErrorOrASafeResult) {
  test::TempDir temp;
  std::string original = temp / "floppy.img";
  RunFatTool("mformat", {"-C", "-f", "1440", "-i", original, "::"});
  // Photos 2026 is made first and so gets PHOTOS~1, the record that kPhotos names.
  RunFatTool("mmd", {"-i", original, "::Photos 2026", "::Photos 2025", "::Docs"});
  std::vector<std::string> many = {"-i", original};
  // Each name needs three long-name records and a short one, so 40 files fill about 5 KB and the
  // folder spans several clusters.
  for (int i = 1; i <= 40; ++i) {
    std::string name = "Long file name number " + std::to_string(i) + ".txt";
    temp.WriteFile(name, "n");
    many.push_back(temp / name);
  }
  many.push_back("::Docs/");
  RunFatTool("mcopy", many);
  temp.WriteFile("Some long name for a file.txt", "some");
  RunFatTool("mcopy", {"-i", original, temp / "Some long name for a file.txt", "::"});
  std::unique_ptr<FatVolume> volume = test::OpenFatImage(original);
  ASSERT_TRUE(volume);
  // The unpatched image must walk without errors, so that an error in a row below comes from its
  // patch.
  ASSERT_TRUE(test::WalkFatVolume(*volume).errors.empty());
  Landmarks pristine{volume->Layout(), test::ReadWholeFile(original)};

  for (const DamageCase& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row patches its own copy, so damage does not carry over to the next.
    Landmarks landmarks = pristine;
    row.patch(landmarks);
    std::string path = temp / "patched.img";
    test::WriteWholeFile(path, landmarks.image);
    FatVolume::Opening opening = FatVolume::Open(UniqueFd(::open(path.c_str(), O_RDONLY)));
    if (row.outcome == Outcome::kNotFat) {
      EXPECT_EQ(opening.error, FatError::kNotFat);
      continue;
    }
    // Damage in a chain or folder must not keep the volume from opening; it shows only in the
    // walk.
    ASSERT_EQ(opening.error, FatError::kNone);
    test::FatWalk walk = test::WalkFatVolume(*opening.volume);
    std::vector<FatError> expected;
    if (row.outcome == Outcome::kDamaged) expected.push_back(FatError::kDamaged);
    // Comparing the whole list also catches one damaged folder being reported twice or making
    // others fail.
    EXPECT_EQ(walk.errors, expected);
    if (row.check) row.check(walk);
  }
}

}  // namespace
}  // namespace qx
