#include "scan/listing_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/file_pattern.h"
#include "qxcmd/listing_line.h"
#include "scan_test_support.h"

namespace qx::test {
namespace {

// An entry line laid out as a listing has it: name at 1-8, extension at 10-12, then `rest`
// from position 14.
std::string EntryLine(std::string name, std::string extension, const std::string& rest) {
  name.resize(8, ' ');
  extension.resize(3, ' ');
  return name + " " + extension + " " + rest;
}

TEST(ListingFileNameTest, IsTheStemAndTheDepthsDigits) {
  struct Case {
    int16_t depth;
    const char* name;
  };
  for (const Case& c : {Case{1, "~~~.1"}, Case{2, "~~~.2"}, Case{10, "~~~.10"}, Case{12, "~~~.12"},
                        Case{255, "~~~.255"}}) {
    EXPECT_EQ(ListingFileName(c.depth), c.name);
  }
}

TEST(ScratchFileNameTest, OnlyTheProgramsOwnNamesAreScratchFiles) {
  for (const char* name : {"~~~.1", "~~~.12", "~~~.255", "~volume~.tmp", "~VOLUME~.TMP"}) {
    EXPECT_TRUE(IsScratchFileName(name)) << name;
  }
  for (const char* name : {"~~~", "~~~.", "~~~.txt", "~~~.0", "~~~.01", "~~~.256", "~~~.1000",
                           "~~~.1a", "~~.1", "~volume~.txt", "Catalog.txt"}) {
    EXPECT_FALSE(IsScratchFileName(name)) << name;
  }
  EXPECT_FALSE(IsListingFileName("~volume~.tmp"));
}

class ReadNextEntryTest : public ScanTest {
 protected:
  // Opens a listing of the given bytes on the free channel.
  int16_t OpenListing(const std::string& bytes) { return OpenCannedListing("~~~.1", bytes); }

  // Reads the whole listing: each entry's name and kind, and its listing line.
  struct Read {
    std::string name;
    EntryKind kind;
    std::string line;
  };
  std::vector<Read> ReadAll(int16_t channel) {
    std::vector<Read> entries;
    for (;;) {
      EntryKind kind = EntryKind::kFile;
      Text name = ReadNextEntry(files_, channel, kind, listing_);
      if (kind == EntryKind::kEnd) {
        EXPECT_EQ(name, "");
        return entries;
      }
      entries.push_back({name, kind, listing_.currentListingLine});
    }
  }

  ListingState listing_;
};

TEST_F(ReadNextEntryTest, EntryLinesGiveTheirNamesAndKinds) {
  const std::string date = "2024-03-05 14:07";
  struct Case {
    std::string line;
    std::string name;
    EntryKind kind;
  };
  const std::vector<Case> cases = {
      {EntryLine("FORMAT", "COM", "    12345 " + date), "FORMAT.COM", EntryKind::kFile},
      {EntryLine("DOS", "", "<DIR>     " + date), "DOS", EntryKind::kDirectory},
      // A directory whose name has an extension keeps it.
      {EntryLine("OLD", "SRC", "<DIR>     " + date), "OLD.SRC", EntryKind::kDirectory},
      {EntryLine("OLD", "SRC", "<dir>     " + date), "OLD.SRC", EntryKind::kFile},
      // Links, devices and mount points carry their own markers: files, never walked.
      {EntryLine("LOOP", "", "<LNK>     " + date + "  loop"), "LOOP", EntryKind::kFile},
      {EntryLine("MEDIA", "", "<MNT>     " + date), "MEDIA", EntryKind::kFile},
      {EntryLine("NULL", "", "<DEV>     " + date), "NULL", EntryKind::kFile},
      // A size of more than nine digits runs over positions 14 to 17, or over 13 to 17 as
      // older catalogs have it.
      {EntryLine("BIG", "ISO", "") + " 12345678901 " + date, "BIG.ISO", EntryKind::kFile},
      {EntryLine("BIG", "ISO", "") + "12345678901 " + date, "BIG.ISO", EntryKind::kFile},
      // The real name after the date is part of the line, not of the entry's name.
      {EntryLine("LONGFI~1", "TXT", "       10 " + date + "  Long File.txt"), "LONGFI~1.TXT",
       EntryKind::kFile},
      {"README", "README", EntryKind::kFile},
      {"DOCS        ", "DOCS", EntryKind::kFile},
      {"ABCDEFGHX", "ABCDEFGH", EntryKind::kFile},    // position 9 is not examined
      {"A B      C D", "A B.C D", EntryKind::kFile},  // inner blanks stay
      {"X        Y   <DI", "X.Y", EntryKind::kFile},  // too short to hold "DIR"
      {"\tTAB", "\tTAB", EntryKind::kFile},
      // An entry whose status may not be read is catalogued with its reason, never walked.
      {EntryLine("SECRET", "TXT", "<ERR>     "), "SECRET.TXT", EntryKind::kUnreadable},
  };
  for (const Case& c : cases) {
    int16_t channel =
        OpenListing(" Directory of  A:\\\r\n\r\n" + c.line + "\r\n" + SummaryLine(1, 0) + "\r\n");
    std::vector<Read> entries = ReadAll(channel);
    files_.CloseChannel(channel);
    ASSERT_EQ(entries.size(), 1u) << c.line;
    EXPECT_EQ(entries[0].name, c.name) << c.line;
    EXPECT_EQ(entries[0].kind, c.kind) << c.line;
    EXPECT_EQ(entries[0].line, c.line);
  }
}

TEST_F(ReadNextEntryTest, ListingsWithoutEntriesEndAtTheFirstCall) {
  for (const std::string& bytes :
       {SummaryLine(0, 0) + "\r\n", std::string(".            <DIR>     2024-03-05 14:07\r\n"
                                                "..           <DIR>     2024-03-05 14:07\r\n"
                                                "\r\n") +
                                        SummaryLine(0, 100) + "\r\n"}) {
    int16_t channel = OpenListing(bytes);
    EXPECT_TRUE(ReadAll(channel).empty()) << bytes;
    files_.CloseChannel(channel);
  }
}

TEST_F(ReadNextEntryTest, AnEntryOnTheLastLineComesBeforeTheEnd) {
  for (const std::string& end : {std::string("\r\n"), std::string()}) {
    int16_t channel = OpenListing(" heading\r\nFIRST\r\n.\r\nLAST\r\n" + SummaryLine(2, 0) + end);
    std::vector<Read> entries = ReadAll(channel);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "FIRST");
    EXPECT_EQ(entries[1].name, "LAST");
    files_.CloseChannel(channel);
  }
}

// A listing is whole only with its closing summary: a cut one (an interpreter stopped part
// way, an entry that broke off) is never read as whole, but fails as not there (53) or, from
// the built-in interpreter, as a drive not ready (71).
TEST_F(ReadNextEntryTest, AListingWithoutItsSummaryFails) {
  const std::string cut[] = {"", "\r\n Volume in drive A has no label\r\n\r\n",
                             " heading\r\nFIRST\r\nLAST", "FIRST\r\n 1 file(s)\r\n"};
  for (const char* comspec : {"/bin/qxcmd", static_cast<const char*>(nullptr)}) {
    ScopedEnvironment environment(
        {{"COMSPEC", comspec ? std::optional<std::string>(comspec) : std::nullopt}});
    for (const std::string& bytes : cut) {
      int16_t channel = OpenListing(bytes);
      EXPECT_EQ(FailureOf([&] { ReadAll(channel); }), comspec ? kFileNotFound : kDiskNotReady)
          << bytes;
      files_.CloseChannel(channel);
    }
  }
}

TEST_F(ReadNextEntryTest, TheAccessDeniedLineSaysTheDirectoryMayNotBeRead) {
  int16_t channel = OpenListing(" Directory of  A:\\X\r\n\r\n" + std::string(kAccessDeniedLine) +
                                "\r\n" + SummaryLine(0, 0) + "\r\n");
  std::vector<Read> entries = ReadAll(channel);
  files_.CloseChannel(channel);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, EntryKind::kAccessDenied);
}

// The lines of a real listing, with every kind of entry the interpreter marks.
TEST_F(ReadNextEntryTest, ReadsTheInterpretersListing) {
  DiskFile("readme.txt", "hello");
  DiskDir("dos");
  DiskDir("old.src");
  DiskFile("A long name.text");
  std::filesystem::create_directory_symlink(".", disk_ / "loop");
  Console console(terminal_);
  RunCommand(console, files_, session_, "DIR A:\\ > ~~~.1");
  int16_t channel = files_.FreeChannel();
  files_.OpenForInput("~~~.1", channel);
  std::vector<Read> entries = ReadAll(channel);
  std::vector<std::pair<std::string, EntryKind>> got;
  for (const Read& e : entries)
    got.emplace_back(e.name, e.kind);
  std::vector<std::pair<std::string, EntryKind>> expected = {{"ALONGN~1.TEX", EntryKind::kFile},
                                                             {"DOS", EntryKind::kDirectory},
                                                             {"LOOP", EntryKind::kFile},
                                                             {"OLD.SRC", EntryKind::kDirectory},
                                                             {"README.TXT", EntryKind::kFile}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace qx::test
