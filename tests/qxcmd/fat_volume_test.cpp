// The FAT reader against mdir on images that mtools and dosfstools make: every entry's short
// name, size, date and long name, the label, the serial number and the bytes free.
#include "qxcmd/fat_volume.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "qxcmd/fat_directory.h"
#include "qxcmd/fat_image.h"
#include "support/scoped_environment.h"

namespace qx {
namespace {

using test::RunFatTool;
using test::TempDir;

// `text` with ASCII and Latin-1 letters in upper case, as a short name shows them.
std::string UpperLatin(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 'a' && byte <= 'z') text[i] = static_cast<char>(byte - 32);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC3 && next >= 0xA0 && next <= 0xBE && next != 0xB7) {
      text[++i] = static_cast<char>(next - 0x20);
    }
  }
  return text;
}

// The first `count` UTF-8 characters of `text` from character `from`, padding blanks dropped.
std::string Characters(const std::string& text, size_t from, size_t count) {
  std::string out;
  size_t character = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && i > 0) ++character;
    if (character >= from && character - from >= count) break;
    if (character >= from) out += text[i];
  }
  size_t end = out.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

// What mdir -/ -a lists of an image.
struct MdirListing {
  std::string label;
  std::string serial;
  uint64_t bytesFree = 0;
  std::vector<std::string> lines;  // as WalkLine makes them, names in upper case
};

MdirListing ParseMdir(const std::string& output) {
  // mdir shows an hour before 10 with one digit, after one more blank.
  static const std::regex entry(R"(^ *(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d?\d:\d\d) ?(?: (.*))?$)");
  MdirListing listing;
  std::string folder;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    std::string rest = Characters(line, 12, std::string::npos);
    if (line.starts_with(" Volume in drive : is ")) {
      listing.label = Characters(line, 22, std::string::npos);
    } else if (line.starts_with(" Volume Serial Number is ")) {
      listing.serial = line.substr(25);
    } else if (line.starts_with("Directory for ::/")) {
      folder = UpperLatin(line.substr(17));
    } else if (line.ends_with(" bytes free")) {
      std::erase(line, ' ');
      listing.bytesFree = std::stoull(line);
    } else if (Characters(line, 8, 1).empty() && std::regex_match(rest, match, entry)) {
      std::string name = Characters(line, 0, 8);
      std::string extension = Characters(line, 9, 3);
      if (!extension.empty()) name += "." + extension;
      const std::string time = match[3].length() == 4 ? "0" + match[3].str() : match[3].str();
      listing.lines.push_back(test::WalkLine(folder, UpperLatin(name), match[1],
                                             match[2].str() + " " + time, match[4]));
    }
  }
  return listing;
}

// Fills the image `drive` (a path, with mtools' @@offset when partitioned) with the tree the
// tests compare: folders made in an order that gives the later name the lower ~N, long and
// non-ASCII names, a folder of many long names over several clusters, hidden and system files.
void FillImage(const TempDir& temp, const std::string& drive) {
  temp.WriteFile("files/Beach at Sunset.jpeg", "sun");
  temp.WriteFile("files/caf\xC3\xA9.txt", "coffee\n");
  temp.WriteFile(
      "files/\xC3\x9C"
      "ber Notes.txt",
      "notes");
  temp.WriteFile("files/README.TXT", "read me");
  temp.WriteFile("files/readme2.txt", "");
  temp.WriteFile("files/hidden.sys", "h");
  temp.WriteFile("files/system.dat", "s");
  temp.WriteFile("files/Large.bin", std::string(70000, 'x'));
  std::vector<std::string> many = {"-i", drive};
  for (int i = 1; i <= 40; ++i) {
    std::string name = "files/many/Long file name number " + std::to_string(i) + ".txt";
    temp.WriteFile(name, std::string(i, 'n'));
    many.push_back(temp / name);
  }
  many.push_back("::Docs/");
  for (const char* folder :
       {"::Photos 2026", "::Photos 2025", "::Docs", "::Docs/Deep", "::Docs/Deep/Deeper"}) {
    RunFatTool("mmd", {"-i", drive, folder});
  }
  RunFatTool("mcopy", many);
  std::vector<std::string> root = {"-i", drive};
  for (const char* name : {"caf\xC3\xA9.txt",
                           "\xC3\x9C"
                           "ber Notes.txt",
                           "README.TXT", "readme2.txt", "hidden.sys", "system.dat", "Large.bin"}) {
    root.push_back(temp / (std::string("files/") + name));
  }
  root.push_back("::");
  RunFatTool("mcopy", root);
  RunFatTool("mcopy", {"-i", drive, temp / "files/Beach at Sunset.jpeg", "::Photos 2026/"});
  RunFatTool("mcopy", {"-i", drive, temp / "files/README.TXT", "::Docs/Deep/Deeper/"});
  RunFatTool("mattrib", {"-i", drive, "+h", "::hidden.sys"});
  RunFatTool("mattrib", {"-i", drive, "+s", "::system.dat"});
}

// Writes an MBR whose first partition (of `type`) starts at 1 MiB and fills the image of
// `megabytes`.
void WritePartitionTable(const std::string& path, uint8_t type, int megabytes) {
  std::string sector(512, '\0');
  uint32_t start = 2048;
  uint32_t count = static_cast<uint32_t>(megabytes) * 2048 - start;
  sector[446 + 4] = static_cast<char>(type);
  for (int i = 0; i < 4; ++i) {
    sector[446 + 8 + i] = static_cast<char>(start >> (8 * i));
    sector[446 + 12 + i] = static_cast<char>(count >> (8 * i));
  }
  sector[510] = '\x55';
  sector[511] = '\xAA';
  test::WriteWholeFile(path, sector);
  ASSERT_EQ(::truncate(path.c_str(), off_t{megabytes} << 20), 0);
}

struct ImageCase {
  const char* name;
  FatType type;
  std::function<void(const std::string& path)> make;
  std::string offset;  // mtools' @@ suffix for a partition
};

const ImageCase kImages[] = {
    {"floppy", FatType::kFat12,
     [](const std::string& path) {
       RunFatTool("mformat", {"-C", "-f", "1440", "-v", "FLOPPY", "-i", path, "::"});
     },
     ""},
    {"fat16", FatType::kFat16,
     [](const std::string& path) {
       RunFatTool("mkfs.fat", {"-C", "-F", "16", "-n", "DATA16", path, "32768"});
       RunFatTool("mlabel", {"-i", path, "::ZETA16"});
     },
     ""},
    {"fat32", FatType::kFat32,
     [](const std::string& path) {
       RunFatTool("mkfs.fat", {"-C", "-F", "32", "-s", "1", "-n", "DATA32", path, "65536"});
     },
     ""},
    {"partitioned", FatType::kFat16,
     [](const std::string& path) {
       WritePartitionTable(path, 0x06, 40);
       RunFatTool("mkfs.fat", {"--offset", "2048", "-F", "16", "-n", "PART", path, "39936"});
     },
     "@@1M"},
    // A partition of a type that is not FAT's is taken when its boot sector is.
    {"partition of another type", FatType::kFat12,
     [](const std::string& path) {
       WritePartitionTable(path, 0x83, 3);
       RunFatTool("mkfs.fat", {"--offset", "2048", "-F", "12", path, "2048"});
     },
     "@@1M"},
};

TEST(FatVolumeTest, EveryImageReadsAsMdirListsIt) {
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(image.name);
    TempDir temp;
    std::string path = temp / "disk.img";
    image.make(path);
    FillImage(temp, path + image.offset);
    MdirListing expected =
        ParseMdir(RunFatTool("mdir", {"-/", "-a", "-i", path + image.offset, "::"}));
    ASSERT_GT(expected.lines.size(), 60u) << ::testing::PrintToString(expected.lines);

    std::unique_ptr<FatVolume> volume = test::OpenFatImage(path);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->Layout().type, image.type);
    test::FatWalk walk = test::WalkFatVolume(*volume);
    EXPECT_TRUE(walk.errors.empty());
    for (std::string& line : walk.lines) {
      size_t end = line.find(" | ", line.find(" | ") + 3);
      line = UpperLatin(line.substr(0, end)) + line.substr(end);
    }
    EXPECT_EQ(walk.lines, expected.lines);

    CodePage codePage = *CodePage::Named("437");
    FatDirectory root = ReadFatRoot(*volume, codePage);
    EXPECT_EQ(FatVolumeLabel(*volume, codePage, root.entries), expected.label);
    EXPECT_EQ(FatSerialText(volume->Layout()), expected.serial);
    uint64_t bytesFree = 0;
    EXPECT_EQ(volume->BytesFree(bytesFree), FatError::kNone);
    EXPECT_EQ(bytesFree, expected.bytesFree);
  }
}

// The floppy of the table, filled, for the tests of single entries.
class FatFloppyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunFatTool("mformat", {"-C", "-f", "1440", "-i", path_, "::"});
    FillImage(temp_, path_);
    volume_ = test::OpenFatImage(path_);
    ASSERT_TRUE(volume_);
    root_ = ReadFatRoot(*volume_, codePage_);
  }

  const FatEntry& Find(std::string_view component) {
    size_t found = FindFatEntry(root_.entries, component);
    EXPECT_LT(found, root_.entries.size()) << component;
    return found < root_.entries.size() ? root_.entries[found] : none_;
  }

  TempDir temp_;
  std::string path_ = temp_ / "floppy.img";
  CodePage codePage_ = *CodePage::Named("437");
  std::unique_ptr<FatVolume> volume_;
  FatDirectory root_;
  FatEntry none_;
};

TEST_F(FatFloppyTest, ShortNamesFindTheEntriesThatStoreThem) {
  // "Photos 2026" was made first, so it is PHOTOS~1 on the disk whatever a sorted rule says.
  EXPECT_EQ(Find("photos~1").longName, "Photos 2026");
  EXPECT_EQ(Find("PHOTOS~2").longName, "Photos 2025");
  EXPECT_EQ(Find("Photos 2025").shortName, "PHOTOS~2");
  // A name in lower case that fits 8.3 has no long name, only lower-case flags.
  EXPECT_EQ(Find("caf\xC3\x89.TXT").longName, "");
  EXPECT_EQ(Find("caf\xC3\x89.TXT").lowerCase, 0x18);
  // A long name is found only as it is spelled; dot and label entries never.
  EXPECT_EQ(FindFatEntry(root_.entries, "PHOTOS 2025"), root_.entries.size());
  FatDirectory docs = ReadFatSubdirectory(*volume_, codePage_, Find("DOCS"));
  ASSERT_EQ(docs.error, FatError::kNone);
  EXPECT_TRUE(docs.entries[0].dot && docs.entries[1].dot);
  EXPECT_EQ(FindFatEntry(docs.entries, ".."), docs.entries.size());
  EXPECT_EQ(docs.entries[docs.entries.size() - 1].longName, "Long file name number 40.txt");
}

TEST_F(FatFloppyTest, HiddenSystemAndLabelEntriesAreMarked) {
  RunFatTool("mlabel", {"-i", path_, "::Floppy Two"});
  root_ = ReadFatRoot(*volume_, codePage_);
  EXPECT_TRUE(Find("HIDDEN.SYS").IsLeftOut());
  EXPECT_TRUE(Find("SYSTEM.DAT").IsLeftOut());
  EXPECT_FALSE(Find("README.TXT").IsLeftOut());
  EXPECT_EQ(Find("README.TXT").modified.Second() % 2, 0);
  EXPECT_EQ(FatVolumeLabel(*volume_, codePage_, root_.entries), "FLOPPY TWO");
  EXPECT_EQ(FindFatEntry(root_.entries, "FLOPPY TWO"), root_.entries.size());
}

TEST(CodePageTest, DecodesTheNamedCodePage) {
  EXPECT_EQ(CodePage::Named("437")->Decode("CAF\x90\x9B"), "CAF\xC3\x89\xC2\xA2");
  EXPECT_EQ(CodePage::Named("cp850")->Decode("\x9B"), "\xC3\xB8");
  // Control bytes never come out as controls.
  EXPECT_EQ(CodePage::Named("437")->Decode(std::string("A\0\x1B\x7F", 4)), "A???");
  EXPECT_FALSE(CodePage::Named("no such page"));
  EXPECT_FALSE(CodePage::Named("UTF-8"));
  {
    test::ScopedEnvironment setting({{kCodePageSetting, "850"}});
    EXPECT_EQ(CodePage::FromEnvironment()->Decode("\x9B"), "\xC3\xB8");
  }
  test::ScopedEnvironment unset({{kCodePageSetting, ""}});
  EXPECT_EQ(CodePage::FromEnvironment()->Decode("\x9B"), "\xC2\xA2");
}

}  // namespace
}  // namespace qx
