#include "scan/walk_progress.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "qxcmd/listing_line.h"

namespace qx {
namespace {

// The number with a comma between each group of three digits, as sizes are read at a glance.
std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// "1 file", "2 files": the number and its noun.
std::string Counted(uint64_t number, std::string_view noun) {
  std::string text = Grouped(number);
  text += ' ';
  text += noun;
  if (number != 1) text += 's';
  return text;
}

}  // namespace

std::string ElapsedText(std::chrono::milliseconds elapsed) {
  const long long ms = elapsed.count() < 0 ? 0 : elapsed.count();
  char text[48];
  if (ms < 60'000) {
    std::snprintf(text, sizeof text, "%lld.%lld s", ms / 1000, ms / 100 % 10);
  } else if (const long long seconds = ms / 1000; seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  }
  return text;
}

std::string ProgressText(int16_t diskNumber, const WalkCounts& counts,
                         std::chrono::milliseconds elapsed, bool done) {
  std::string text = done ? "Disk " + std::to_string(diskNumber) + " read: "
                          : "Reading disk " + std::to_string(diskNumber) + ": ";
  text += Counted(counts.files, "file");
  text += ", ";
  text += Counted(counts.folders, "folder");
  text += ", ";
  text += Counted(counts.bytes, "byte");
  text += done ? " in " : ", ";
  text += ElapsedText(elapsed);
  return text;
}

uint64_t ListedSize(std::string_view listingLine) {
  // Read for every file of the disk, so the common line is read in place: its name and
  // extension ASCII, whose columns are its bytes, and a size that fits its field, so that its
  // digits end where the field ends.
  static_assert(kListingSizeStart == 12, "two overlapping words cover the name's bytes");
  const char* line = listingLine.data();
  if (listingLine.size() > kListingSizeEnd && line[kListingSizeEnd] == ' ') {
    uint64_t front = 0;
    uint64_t back = 0;
    std::memcpy(&front, line, sizeof front);
    std::memcpy(&back, line + kListingSizeStart - sizeof back, sizeof back);
    if (((front | back) & 0x8080808080808080u) == 0) {
      size_t start = kListingSizeEnd;
      while (start > kListingSizeStart && line[start - 1] >= '0' && line[start - 1] <= '9')
        --start;
      // A marker ends before the field does: no digits, no size.
      uint64_t size = 0;
      for (size_t at = start; at < kListingSizeEnd; ++at)
        size = size * 10 + static_cast<uint64_t>(line[at] - '0');
      return size;
    }
  }
  const std::optional<ListingFields> fields = ParseListingLine(listingLine);
  if (!fields) return 0;
  uint64_t size = 0;
  const char* end = fields->size.data() + fields->size.size();
  // A marker such as "<LNK>" is no number; one that does not fit is no size either.
  const std::from_chars_result read = std::from_chars(fields->size.data(), end, size);
  return read.ec == std::errc() && read.ptr == end ? size : 0;
}

WalkProgress::WalkProgress(Console& console, int16_t diskNumber)
    : console_(console),
      diskNumber_(diskNumber),
      start_(Clock::now()),
      keyWaitsBefore_(console.KeyWaitTime()) {
  Show(start_, false);
}

void WalkProgress::Finish() {
  Show(Clock::now(), true);
}

void WalkProgress::ShowWhenDue() {
  const Clock::time_point now = Clock::now();
  if (now >= nextShow_) Show(now, false);
}

void WalkProgress::Show(Clock::time_point now, bool done) {
  // The time the user took over a comment or a question is not the disk's.
  const Clock::duration waited = console_.KeyWaitTime() - keyWaitsBefore_;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_ - waited);
  console_.GetScreen().ShowOutsideWindow(kProgressRow,
                                         ProgressText(diskNumber_, counts_, elapsed, done));
  // Between the listings nothing else shows the screen: the row must reach the display now.
  console_.Present();
  nextShow_ = now + kInterval;
}

}  // namespace qx
