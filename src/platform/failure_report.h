// The failure report: the message table and the text of the report line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/run_ending.h"

namespace qx {

// The module name field printed in every located report: "QX" and six blanks.
inline constexpr std::string_view kModuleName = "QX      ";

// The message of a failure number; "Unprintable error" for a number without one.
std::string_view FailureMessage(uint16_t number);

// The report of an ending, line ends included: CR LF, the message, the location part, CR LF.
// The break gives "*Break*" alone, with no line end; the normal end gives nothing.
std::string FailureReportText(const RunEnding& ending);

}  // namespace qx
