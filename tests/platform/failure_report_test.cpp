// The report text of every kind of ending, the exit status it gives, and the location of the
// statement that raised it.
#include "platform/failure_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace qx {
namespace {

struct ReportCase {
  RunEnding ending;
  std::string report;
  bool waitsForKey;
  int exitStatus;
};

TEST(FailureReportTest, ReportTextKeyWaitAndExitStatusOfEachKindOfEnding) {
  const FailureLocation at{0x0A1F, 0x0030};
  const std::vector<ReportCase> cases = {
      {{kNoFailure, at}, "", false, 0},
      {{kFileNotFound, at},
       "\r\nFile not found in module QX       at address 0A1F:0030\r\n",
       true,
       53},
      {{kDiskFull, {0xBEEF, 0x0007}},
       "\r\nDisk full in module QX       at address BEEF:0007\r\n",
       true,
       61},
      {{kIllegalFunctionCall, {0, 0}},
       "\r\nIllegal function call in module QX       at address 0000:0000\r\n",
       true,
       5},
      {{kPathFileAccessError, at},
       "\r\nPath/File access error in module QX       at address 0A1F:0030\r\n",
       true,
       75},
      {{kDiskMediaError, at},
       "\r\nDisk-media error in module QX       at address 0A1F:0030\r\n",
       true,
       72},
      // Numbers without a row of their own.
      {{1, at}, "\r\nUnprintable error in module QX       at address 0A1F:0030\r\n", true, 1},
      {{254, at}, "\r\nUnprintable error in module QX       at address 0A1F:0030\r\n", true, 254},
      {{kUnprintableError, at},
       "\r\nUnprintable error in module QX       at address 0A1F:0030\r\n",
       true,
       255},
      {{0x9001, at}, "\r\nUnprintable error in module QX       at address 0A1F:0030\r\n", true, 1},
      {{0x9400, at}, "\r\nUnprintable errormodule QX       at address 0A1F:0030\r\n", true, 1},
      {{0x9805, at}, "\r\nUnprintable error\r\n", false, 1},
      // The break is its word alone, at the cursor.
      {{kBreak, at}, "*Break*", true, 130},
      // Fatal start-up failures have neither location nor key wait.
      {{kRunTimeInitialization, at}, "\r\nError during run-time initialization\r\n", false, 1},
      {{0x9800, at}, "\r\nRequires DOS 2.10 or later\r\n", false, 1},
      // A termination signal ends the run with no report and no key wait.
      {{kNoFailure, {}, SIGHUP}, "", false, 129},
      {{kNoFailure, {}, SIGTERM}, "", false, 143},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "failure " << c.ending.number << " signal " << c.ending.signal);
    EXPECT_EQ(FailureReportText(c.ending), c.report);
    EXPECT_EQ(EndingWaitsForKey(c.ending), c.waitsForKey);
    EXPECT_EQ(ExitStatusOf(c.ending), c.exitStatus);
  }
}

// Raises failure 53 at the statement of its caller, as a service does.
RunEnding FailAsAService(const CallSite& site = CallSite::current()) {
  try {
    RaiseFailure(kFileNotFound, site);
  } catch (const RunEnding& ending) {
    return ending;
  }
  return {};
}

TEST(FailureReportTest, SameStatementSameAddressOtherStatementsOtherAddresses) {
  std::vector<FailureLocation> fromLoop;
  for (int i = 0; i < 3; ++i)
    fromLoop.push_back(FailAsAService().location);
  EXPECT_EQ(fromLoop[0], fromLoop[1]);
  EXPECT_EQ(fromLoop[1], fromLoop[2]);

  const FailureLocation first = FailAsAService().location;
  const FailureLocation second = FailAsAService().location;
  // clang-format off
  const FailureLocation left = FailAsAService().location; const FailureLocation right = FailAsAService().location;
  // clang-format on
  const std::vector<FailureLocation> distinct = {fromLoop[0], first, second, left, right};
  for (size_t i = 0; i < distinct.size(); ++i) {
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      EXPECT_FALSE(distinct[i] == distinct[j]) << "statements " << i << " and " << j;
    }
  }
  EXPECT_EQ(FailAsAService().number, kFileNotFound);
}

}  // namespace
}  // namespace qx
