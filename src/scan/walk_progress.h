// How far the walk of a disk has come: the files, folders and bytes read and the time taken,
// shown on a row of their own while the disk is read and as one line when it is done. None of
// it goes into the catalog.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace qx {

// The row that shows the progress: under the banner, outside the dialogue area, so that the
// dialogue's scrolling and clears never move or empty it, and above the function-key line.
inline constexpr int kProgressRow = 24;

// What a walk has read so far.
struct WalkCounts {
  uint64_t files = 0;    // entry lines written: files and every other entry that is not walked
  uint64_t folders = 0;  // subfolders walked; the root is not counted
  uint64_t bytes = 0;    // the sizes the files' listing lines give
};

// The progress row's text for disk diskNumber after elapsed: "Reading disk 1: ..." while the
// disk is read, "Disk 1 read: ... in ..." once it is done.
std::string ProgressText(int16_t diskNumber, const WalkCounts& counts,
                         std::chrono::milliseconds elapsed, bool done);

// The time as the progress row shows it: tenths of a second under a minute, then M:SS and
// H:MM:SS.
std::string ElapsedText(std::chrono::milliseconds elapsed);

// The size in bytes that an entry line of a listing gives, or 0 when it gives a marker.
uint64_t ListedSize(std::string_view listingLine);

// The counts of one disk's walk and their row on the screen, which shows them a few times a
// second: on a clock, not on every entry, so a fast walk pays for no drawing. The time taken
// leaves out the waits for the user's keys (comments, questions about the drive).
class WalkProgress {
 public:
  // Starts disk diskNumber's count at zero and shows it at once, before the drive is read.
  WalkProgress(Console& console, int16_t diskNumber);

  // Counts a file, with the size its listing line gives.
  void CountFile(std::string_view listingLine) {
    ++counts_.files;
    counts_.bytes += ListedSize(listingLine);
    // The clock is looked at once in a while: a folder's listing is read in a burst.
    if ((counts_.files & kFilesBetweenLooks) == 0) ShowWhenDue();
  }
  // Counts a subfolder about to be walked; when the row is due, `beforeShowing` is called
  // first, since the screen is shown with it.
  template <typename BeforeShowing>
  void CountFolder(const BeforeShowing& beforeShowing) {
    ++counts_.folders;
    const Clock::time_point now = Clock::now();
    if (now < nextShow_) return;
    beforeShowing();
    Show(now, false);
  }
  // Shows the disk's end line in place of the progress.
  void Finish();
  // The counts so far.
  const WalkCounts& Counts() const { return counts_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr uint64_t kFilesBetweenLooks = 63;  // a mask: once in 64 files
  static constexpr std::chrono::milliseconds kInterval{250};

  void ShowWhenDue();
  void Show(Clock::time_point now, bool done);

  Console& console_;
  int16_t diskNumber_;
  WalkCounts counts_;
  Clock::time_point start_;
  Clock::duration keyWaitsBefore_;  // the console's key waits when the disk began
  Clock::time_point nextShow_;
};

}  // namespace qx
