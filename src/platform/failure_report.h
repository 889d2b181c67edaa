// The failure report: the message table, the text of the report line and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_ending.h"
#include "console/screen.h"

namespace qx {

// The module name field printed in every located report: "QX" and six blanks.
inline constexpr std::string_view kModuleName = "QX      ";

// The message of a failure number; "Unprintable error" for a number without one.
std::string_view FailureMessage(uint16_t number);

// The report of an ending, line ends included: CR LF, the message, the location part, CR LF.
// The break gives "*Break*" alone, with no line end; the normal end gives nothing.
std::string FailureReportText(const RunEnding& ending);

// Whether the ending waits for a key when both standard input and output are the terminal.
bool EndingWaitsForKey(const RunEnding& ending);

// What the text window of `screen` shows, for where nothing is drawn: its rows without their
// trailing blanks, each with a line feed, the empty rows at its top and bottom left out.
std::string ShownTextWindow(const Screen& screen);

// The process's exit status after an ending: 0 for the normal end, the number of a numbered
// failure, 130 for the break, 1 for a fatal failure, 128 plus the signal after a signal.
int ExitStatusOf(const RunEnding& ending);

}  // namespace qx
