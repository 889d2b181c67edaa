// Damaged and hostile ISO 9660 images: each opens as no volume, or its walk ends with the
// directories that cannot be read named as such; never a hang, a crash or a read outside the
// image.
#include <gtest/gtest.h>

#include <functional>

#include "qxcmd/iso_image.h"
#include "support/fixture_disk.h"

namespace qx {
namespace {

using test::TempDir;

uint32_t Le32(const std::string& image, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(image[at + static_cast<size_t>(i)]);
  return value;
}

void SetBoth32(std::string& image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    image[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    image[at + 7 - static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

// Where an image made with -R keeps what the patches change.
struct Image {
  std::string bytes;

  static constexpr size_t kPrimary = 16 * 2048;

  size_t RootOffset() const { return size_t{Le32(bytes, kPrimary + 156 + 2)} * 2048; }

  // The directory record whose recorded name is `name` (with its version for a file).
  size_t RecordOf(std::string_view name) const {
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
      if (at >= 33 && static_cast<uint8_t>(bytes[at - 1]) == name.size()) return at - 33;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  size_t ExtentOf(size_t record) const { return size_t{Le32(bytes, record + 2)} * 2048; }
};

struct DamageCase {
  const char* name;
  std::function<void(Image&)> patch;
  bool opens;  // the volume still opens (its root is whole)
};

const DamageCase kCases[] = {
    {"an impossible block size", [](Image& i) { i.bytes[Image::kPrimary + 128] = 3; }, false},
    {"the root past the end of the image",
     [](Image& i) { SetBoth32(i.bytes, Image::kPrimary + 156 + 2, 0x7FFFFFFF); }, false},
    {"a root record with a name longer than itself",
     [](Image& i) { i.bytes[i.RootOffset() + 32] = '\xF0'; }, false},
    {"a record running past its block",
     [](Image& i) {
       const size_t docs = i.ExtentOf(i.RecordOf("DOCS"));
       size_t last = docs;
       for (size_t at = docs; at < docs + 2048 && i.bytes[at] != 0;
            at += static_cast<uint8_t>(i.bytes[at])) {
         last = at;
       }
       ASSERT_LT(docs + 2048 - last, 245u);
       i.bytes[last] = static_cast<char>(docs + 2048 - last + 10);
     },
     true},
    {"a folder whose records are its parent's",
     [](Image& i) {
       const size_t inner = i.RecordOf("INNER");
       SetBoth32(i.bytes, inner + 2, Le32(i.bytes, i.RecordOf("DOCS") + 2));
     },
     true},
    {"a folder past the end of the image",
     [](Image& i) { SetBoth32(i.bytes, i.RecordOf("DOCS") + 2, 0x00FFFFFF); }, true},
    {"a folder longer than any may be",
     [](Image& i) { SetBoth32(i.bytes, i.RecordOf("DOCS") + 10, 0xFFFFFFF0); }, true},
    {"an image cut inside its folders",
     [](Image& i) { i.bytes.resize(i.ExtentOf(i.RecordOf("DOCS")) + 100); }, true},
    {"a record with a name longer than itself",
     [](Image& i) { i.bytes[i.RecordOf("DEEP.TXT;1") + 32] = '\xF0'; }, true},
};

// An image with Rock Ridge and Joliet names of a folder of 40 files and a folder inside it.
std::string MakeImage(const TempDir& dir) {
  dir.WriteFile("tree/docs/inner/deep.txt", "deep\n");
  for (int n = 1; n <= 40; ++n) {
    dir.WriteFile("tree/docs/File number " + std::to_string(n) + ".txt", std::to_string(n));
  }
  test::RunIsoTool("genisoimage", {"-quiet", "-R", "-J", "-o", dir / "image.iso", dir / "tree"});
  return dir / "image.iso";
}

TEST(IsoDamageTest, EachOpensAsNoVolumeOrNamesWhatCannotBeRead) {
  if (!test::HasIsoTools()) GTEST_SKIP() << "no genisoimage, isoinfo or xorriso";
  TempDir dir;
  const Image pristine{test::ReadWholeFile(MakeImage(dir))};
  ASSERT_EQ(test::WalkIsoImage(dir / "image.iso").files.size(), 41u);
  for (const DamageCase& row : kCases) {
    SCOPED_TRACE(row.name);
    Image patched = pristine;
    row.patch(patched);
    const std::string image = dir / "patched.iso";
    test::WriteWholeFile(image, patched.bytes);
    IsoError error = IsoError::kNone;
    test::IsoWalk walk = test::WalkIsoImage(image, &error);
    EXPECT_EQ(error == IsoError::kNone, row.opens);
    if (row.opens) {
      EXPECT_FALSE(walk.errors.empty() && walk.notReady == 0);
    }
  }
}

// Rock Ridge names with control bytes, and continuation areas that lead back to themselves or
// out of the image.
TEST(IsoDamageTest, HostileRockRidgeNamesAreReadSafely) {
  if (!test::HasIsoTools()) GTEST_SKIP() << "no genisoimage, isoinfo or xorriso";
  TempDir dir;
  dir.WriteFile("tree/" + std::string(180, 'n') + ".txt", "long\n");
  dir.WriteFile("tree/plain.txt", "plain\n");
  const std::string path = dir / "image.iso";
  test::RunIsoTool("genisoimage", {"-quiet", "-R", "-o", path, dir / "tree"});
  const std::string pristine = test::ReadWholeFile(path);
  // The plain name's NM entry, and the CE entry that continues the long one.
  const size_t name = pristine.find("NM\x0e\x01\x00plain.txt", 0);
  const size_t continuation = pristine.find("CE\x1c\x01");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(continuation, std::string::npos);
  struct Row {
    const char* name;
    std::function<void(std::string&)> patch;
    std::string plainName;
  };
  const Row rows[] = {
      {"control bytes", [&](std::string& b) { b.replace(name + 5, 3, "\n\x1b/"); }, "???in.txt"},
      {"a continuation that is itself",
       [&](std::string& b) {
         const uint32_t block = Le32(b, continuation + 4);
         const uint32_t offset = Le32(b, continuation + 12);
         std::string& area = b;
         const size_t at = size_t{block} * 2048 + offset;
         // The continuation area's first entry becomes a CE that points to the area itself.
         area.replace(at, 28, b.substr(continuation, 28));
       },
       "plain.txt"},
      {"a continuation out of the image",
       [&](std::string& b) { SetBoth32(b, continuation + 4, 0x7FFFFFF0); }, "plain.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = pristine;
    row.patch(bytes);
    test::WriteWholeFile(dir / "patched.iso", bytes);
    test::IsoWalk walk = test::WalkIsoImage(dir / "patched.iso");
    ASSERT_EQ(walk.files.size(), 2u);
    EXPECT_TRUE(walk.errors.empty());
    bool found = false;
    for (const test::IsoWalkFile& file : walk.files) {
      found = found || file.realPath == "/" + row.plainName;
    }
    EXPECT_TRUE(found) << walk.files[0].realPath << " " << walk.files[1].realPath;
  }
}

}  // namespace
}  // namespace qx
