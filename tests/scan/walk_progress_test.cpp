/*
 * Checks the wording of the walk's progress line and the size taken back out of a listing line.
 * The first test gives ProgressText fixed counts and durations, so no clock affects the result.
 * The second builds entry lines with AppendEntryColumns and AppendRealPath and hands them to
 * ListedSize, which ties the reader to the layout the writer produces.
 */
#include "scan/walk_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "qxcmd/listing_line.h"

namespace qx::test {
namespace {

using std::chrono::milliseconds;

TEST(ProgressTextTest, CountsAndTimesWhileReadingAndWhenDone) {
  struct Case {
    // Filled in the order files, folders, bytes.
    WalkCounts counts;
    long long ms;
    bool done;
    std::string text;
  };
  // Times are cut, not rounded: 999 ms reads 0.9 s and 59'999 ms reads 59.9 s. From 60'000 ms the
  // tenths give way to 1:00, and from an hour on, 3'661'000 ms reads 1:01:01.
  const Case cases[] = {
      {{}, 0, false, "Reading disk 1: 0 files, 0 folders, 0 bytes, 0.0 s"},
      {{1, 1, 1}, 999, false, "Reading disk 1: 1 file, 1 folder, 1 byte, 0.9 s"},
      {{100000, 1020, 1500000000},
       59'999,
       true,
       "Disk 1 read: 100,000 files, 1,020 folders, 1,500,000,000 bytes in 59.9 s"},
      {{999, 1000, 12345},
       60'000,
       true,
       "Disk 1 read: 999 files, 1,000 folders, 12,345 bytes in 1:00"},
      {{2, 0, 0}, 3'599'999, false, "Reading disk 1: 2 files, 0 folders, 0 bytes, 59:59"},
      {{2, 0, 0}, 3'600'000 + 61'000, true, "Disk 1 read: 2 files, 0 folders, 0 bytes in 1:01:01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressText(1, c.counts, milliseconds(c.ms), c.done), c.text);
  EXPECT_EQ(ProgressText(12, {}, milliseconds(0), true),
            "Disk 12 read: 0 files, 0 folders, 0 bytes in 0.0 s");
}

// The sizes are read from entry lines as the interpreter writes them; markers and lines that
// are no entries give none.
TEST(ListedSizeTest, SizesOfEntryLines) {
  auto line = [](ListedKind kind, uint64_t size, std::string_view realPath = {},
                 std::string_view shortName = "REPORT.DOC") {
    EntryStatus status;
    status.kind = kind;
    status.size = size;
    status.hasStatus = true;
    std::string text;
    AppendEntryColumns(text, shortName, status);
    if (!realPath.empty()) AppendRealPath(text, realPath);
    return text;
  };
  EXPECT_EQ(ListedSize(line(ListedKind::kFile, 0)), 0u);
  EXPECT_EQ(ListedSize(line(ListedKind::kFile, 7)), 7u);
  // The digits in the real name must not leak into the size.
  EXPECT_EQ(ListedSize(line(ListedKind::kFile, 1'500'000'000, "/Report 2025.doc")), 1'500'000'000u);
  // The largest uint64_t, 20 digits long.
  EXPECT_EQ(ListedSize(line(ListedKind::kFile, 18'446'744'073'709'551'615u)),
            18'446'744'073'709'551'615u);
  // A name of characters wider than a byte moves the size field's bytes.
  EXPECT_EQ(ListedSize(line(ListedKind::kFile, 12, "", "\xc3\x84PFEL.T\xc3\x9cT")), 12u);
  // The status carries 40 bytes, yet a link adds nothing.
  EXPECT_EQ(ListedSize(line(ListedKind::kLink, 40)), 0u);
  EXPECT_EQ(ListedSize(line(ListedKind::kDirectory, 4096)), 0u);
  EXPECT_EQ(ListedSize(VolumeLine('A', "WORK")), 0u);
  EXPECT_EQ(ListedSize(""), 0u);
}

}  // namespace
}  // namespace qx::test
