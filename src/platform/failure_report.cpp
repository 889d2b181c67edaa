/*
 * Turns the way a run ended into what the user and the shell get: the report text, whether to wait
 * for a key, and the exit status. The report takes its message from a table searched by number,
 * and the same number, tested against fixed bounds, decides the rest. Separately, a screen's text
 * window is rendered as plain lines.
 */
#include "platform/failure_report.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <utility>

namespace qx {
namespace {

constexpr std::array<std::pair<uint16_t, std::string_view>, 29> kMessages = {{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOutOfMemory, "Out of memory"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceFault, "Device fault"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kFileAlreadyExists, "File already exists"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kUnprintableError, "Unprintable error"},
    {kBreak, "*Break*"},
    {0x9800, "Requires DOS 2.10 or later"},
    {kRunTimeInitialization, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {6, "Overflow"},
    {11, "Division by zero"},
}};

// Located fatal failures from here up leave the word " in " out of their report.
constexpr uint16_t kNoInWord = 0x9400;

std::string Hex4(uint16_t value) {
  char digits[5];
  // Four digits and the NUL fill the buffer exactly, since 16 bits never need more: 0x1F gives
  // "001F".
  std::snprintf(digits, sizeof digits, "%04X", value);
  return digits;
}

}  // namespace

std::string_view FailureMessage(uint16_t number) {
  for (const auto& [key, text] : kMessages) {
    if (key == number) return text;
  }
  return "Unprintable error";
}

std::string FailureReportText(const RunEnding& ending) {
  if (ending.number == kNoFailure) return {};
  if (ending.number == kBreak) return std::string(FailureMessage(kBreak));
  std::string report = "\r\n";
  report += FailureMessage(ending.number);
  if (ending.number < kFirstUnlocatedFatal) {
    // From 0x9400 up nothing takes the place of " in ", so "module" follows the message directly.
    if (ending.number < kNoInWord) report += " in ";
    report += "module ";
    report += kModuleName;
    report += " at address ";
    report += Hex4(ending.location.segment) + ":" + Hex4(ending.location.offset);
  }
  report += "\r\n";
  return report;
}

bool EndingWaitsForKey(const RunEnding& ending) {
  // Shares its upper bound with the location part of the report; an ending by signal never waits,
  // whatever its number.
  return ending.signal == 0 && ending.number != kNoFailure && ending.number < kFirstUnlocatedFatal;
}

std::string ShownTextWindow(const Screen& screen) {
  int top = screen.Top();
  int bottom = screen.Bottom();
  while (top <= bottom && screen.RowTrimmed(top).empty())
    ++top;
  // When all rows are blank, top has already passed bottom, so this loop stops at once and the
  // result is empty. Blank rows between filled ones stay: text in rows 2 and 4 gives three lines,
  // the middle one empty.
  while (bottom >= top && screen.RowTrimmed(bottom).empty())
    --bottom;
  std::string shown;
  for (int row = top; row <= bottom; ++row)
    shown.append(screen.RowTrimmed(row)).append("\n");
  return shown;
}

int ExitStatusOf(const RunEnding& ending) {
  // The shell's conventions: a signal as 128 plus its number, the break as an interrupt.
  constexpr int kSignalBase = 128;
  constexpr int kFatalStatus = 1;
  // The signal is tested first, so it outranks any failure number: signal 15 gives 143.
  if (ending.signal != 0) return kSignalBase + ending.signal;
  if (ending.number == kBreak) return kSignalBase + SIGINT;
  // Only numbers that fit the 8-bit exit status pass through unchanged: 11 exits as 11, while
  // 0x9804 becomes 1.
  if (ending.number >= 1 && ending.number <= 255) return ending.number;
  return ending.number == kNoFailure ? ending.status : kFatalStatus;
}

}  // namespace qx
