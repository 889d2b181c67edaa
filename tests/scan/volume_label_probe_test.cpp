#include "scan/volume_label_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_test_support.h"

namespace qx::test {
namespace {

class SearchVolumeLabelTest : public ScanTest {
 protected:
  // The label text of a volume listing of the given bytes.
  Text LabelTextOf(const std::string& bytes) {
    int16_t channel = OpenCannedListing("~VOLUME~.TMP", bytes);
    Text text = SearchVolumeLabel(files_, channel);
    files_.CloseChannel(channel);
    return text;
  }
};

TEST_F(SearchVolumeLabelTest, LabelLines) {
  struct Case {
    std::string listing;
    std::string labelText;
  };
  const std::vector<Case> cases = {
      {"\r\n Volume in drive A is WORK\r\n Directory of  A:\\\r\n", "Disk is labeled: WORK"},
      {"\r\n Volume in drive A has no label\r\n", "No label found on this disk."},
      {" Volume in drive A is MY  DISK   \r\n", "Disk is labeled: MY  DISK"},
      // Shorter than 23 characters: the label is empty.
      {" Volume in drive A is\r\n", "Disk is labeled: "},
      {" Volume in drive A\r\n", "Disk is labeled: "},
      // The mark is compared exactly, case included, and may stand anywhere in the line.
      {" volume in drive A is LOWER\r\n", "No label found on this disk."},
      {"xxVolume in drive A is SHIFTED\r\n", "Disk is labeled:  SHIFTED"},
      // The first line with the mark decides; a one-line listing needs no end test.
      {" Volume in drive A is FIRST\r\n Volume in drive A has no label\r\n",
       "Disk is labeled: FIRST"},
      {" Volume in drive A is ONLY", "Disk is labeled: ONLY"},
      {"\r\n Directory of  A:\\\r\nFILE     TXT        1 2024-01-01 00:00\r\n",
       "No label found on this disk."},
      // The catalog is UTF-8: a label that is not is taken as code page 437.
      {" Volume in drive A is \x90T\x90\r\n", "Disk is labeled: \u00c9T\u00c9"},
      {" Volume in drive A is \u00c9T\u00c9\r\n", "Disk is labeled: \u00c9T\u00c9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LabelTextOf(c.listing), c.labelText) << c.listing;
}

TEST_F(SearchVolumeLabelTest, AnEmptyListingIsInputPastEndOfFile) {
  EXPECT_EQ(FailureOf([&] { LabelTextOf(""); }), kInputPastEndOfFile);
}

// `text` `count` times.
std::string Repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i)
    result += text;
  return result;
}

class ProbeVolumeLabelTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    OpenCatalog();
  }

  // Probes drive A with the given answer, typing the given lines.
  std::vector<std::string> Probe(const char* answer, std::vector<std::string> typed = {}) {
    terminal_ = ScriptedTerminal::TypingLines(typed);
    Console console(terminal_);
    // The dialogue area must be empty at the end.
    console.GetScreen().CursorPosition(10, 1);
    console.GetScreen().WriteChar('x');
    console.GetScreen().CursorPosition(1, 1);
    ProbeVolumeLabel(console, files_, session_, "A", answer);
    EXPECT_EQ(console.GetScreen().RowTrimmed(1), "");
    EXPECT_EQ(console.GetScreen().Row(), 1);
    EXPECT_EQ(console.GetScreen().Column(), 1);
    EXPECT_EQ(files_.FreeChannel(), 2) << "the listing's channel is still open";
    EXPECT_FALSE(std::filesystem::exists(work_ / "~volume~.tmp"));
    return CatalogLines();
  }
};

TEST_F(ProbeVolumeLabelTest, WritesTheCentredLabelAndAnEmptyLine) {
  env_.Set("QXCMD_LABEL_A", "WORK");
  EXPECT_EQ(Probe("N"),
            (std::vector<std::string>{std::string(28, ' ') + "Disk is labeled: WORK", ""}));
  // Centred by its 20 characters, not its 23 bytes: column 29.5 goes to the even 30.
  files_.CloseAllFiles();
  OpenCatalog();
  env_.Set("QXCMD_LABEL_A", "\u00c9T\u00c9");
  EXPECT_EQ(Probe("N"), (std::vector<std::string>{
                            std::string(29, ' ') + "Disk is labeled: \u00c9T\u00c9", ""}));
}

TEST_F(ProbeVolumeLabelTest, ADiskWithoutLabel) {
  // 28 characters: column 25.5 goes to the even 26.
  EXPECT_EQ(Probe("\r"),
            (std::vector<std::string>{std::string(25, ' ') + "No label found on this disk.", ""}));
}

TEST_F(ProbeVolumeLabelTest, TheDiskCommentDialogue) {
  env_.Set("QXCMD_LABEL_A", "WORK");
  std::vector<std::string> lines = Probe("Y", {"Box 3 of the attic"});
  std::string comment = "Disk Comment: Box 3 of the attic";
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(28, ' ') + "Disk is labeled: WORK", "",
                                             std::string(23, ' ') + comment, ""}));
  ASSERT_EQ(terminal_.Snapshots().size(), 1u);
  const std::vector<std::string>& rows = terminal_.Snapshots()[0];
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "Please enter a comment/description for this disk (60 chars max)...");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "");
}

TEST_F(ProbeVolumeLabelTest, DiskCommentWidths) {
  struct Case {
    std::string typed;
    int blanks;
  };
  // "Disk Comment: " alone is 14 characters: 32.5 goes to the even 32; 77 and more start at 1.
  for (const Case& c : {Case{"", 31}, Case{std::string(62, 'c'), 1}, Case{std::string(63, 'c'), 0},
                        Case{std::string(100, 'c'), 0}, Case{Repeated("\u00e9", 62), 1}}) {
    files_.CloseAllFiles();
    OpenCatalog();
    std::vector<std::string> lines = Probe("Y", {c.typed});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], std::string(c.blanks, ' ') + "Disk Comment: " + c.typed);
    EXPECT_EQ(lines[3], "");
  }
}

}  // namespace
}  // namespace qx::test
