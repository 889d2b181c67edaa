// qxcat with standard input and output redirected: keys come from the input, nothing is drawn.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// The report of failure 62, with the address of the statement that waited for the key.
const std::regex kEndOfInputReport(FailureReport("Input past end of file"));

// Runs qxcat in a scratch directory with input as its keys.
BatchResult RunQxcat(const std::string& input) {
  TempDir dir;
  return RunBatch(QxcatPath(), {.args = {},
                                .input = input,
                                .workDir = dir.Path(),
                                .env = {{"TERM", "xterm-256color"}},
                                .timeout = std::chrono::milliseconds(30000)});
}

// The address in the failure 62 report of output, or empty if there is no such report.
std::string ReportAddress(const std::string& output) {
  std::smatch match;
  return std::regex_search(output, match, kEndOfInputReport) ? match[1].str() : "";
}

struct EndOfInputCase {
  // Where the input ends.
  const char* name;
  // The keys given.
  std::string input;
};

// Names the case in failure messages.
void PrintTo(const EndOfInputCase& c, std::ostream* out) {
  *out << c.name;
}

class BatchRunTest : public ::testing::TestWithParam<EndOfInputCase> {};

TEST_P(BatchRunTest, EndOfInputEndsTheRunWithFailure62) {
  BatchResult result = RunQxcat(GetParam().input);
  ASSERT_EQ(result.startError, "");
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.status.signal, 0) << result.status;
  EXPECT_NE(ReportAddress(result.output), "") << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos)
      << "nothing is drawn when the output is not a terminal: " << result.output;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BatchRunTest,
                         ::testing::Values(EndOfInputCase{"AtTheDriveQuestion", ""},
                                           EndOfInputCase{"AtTheFileCommentQuestion", "Aa"},
                                           EndOfInputCase{"AtTheTitle", "annBox"},
                                           EndOfInputCase{"AtTheDiskPrompt", "ann\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report names the statement that waited: the drive question's key read, the title's line
// input and the disk prompt's key poll are different statements, so the addresses show how far
// the input took the run; a line feed is Enter, so it takes the run as far as a carriage return.
TEST(BatchRunAddressTest, ShowsHowFarTheInputTookTheRun) {
  std::string atDrive = ReportAddress(RunQxcat("").output);
  std::string atTitle = ReportAddress(RunQxcat("annBox").output);
  std::string atDisk = ReportAddress(RunQxcat("ann\r").output);
  std::string atDiskByLineFeeds = ReportAddress(RunQxcat("a\nn\n").output);
  ASSERT_NE(atDisk, "");
  EXPECT_NE(atDrive, atTitle);
  EXPECT_NE(atTitle, atDisk);
  EXPECT_NE(atDrive, atDisk);
  EXPECT_EQ(atDiskByLineFeeds, atDisk);
}

// A failure that only the screen explains is explained on standard error where nothing is
// drawn: the interpreter's message, or the question that was left without an answer. The
// report itself stays on standard output.
TEST(BatchRunFailureTextTest, WhatTheScreenShowsOfAFailureGoesToStandardError) {
  struct FailureCase {
    std::string input;
    std::map<std::string, std::string> env;
    int status;
    std::string shown;  // standard error, whole
  };
  const FailureCase cases[] = {
      {"znnX\r n", {}, 53, "Invalid drive specification\n"},
      {"annX\r n", {{"QXCMD_DRIVE_A", "/nonexistent/stick"}}, 71, "Not ready reading drive A\n"},
      {"a",
       {},
       62,
       "Press the letter Y now if you would like to add comments to each\n"
       "file as it is processed.  Press any other key to continue without\n"
       "adding comments to your files.\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    std::map<std::string, std::string> env = c.env;
    env["TERM"] = "xterm-256color";
    BatchResult result = RunBatch(QxcatPath(), {.input = c.input,
                                                .workDir = dir.Path(),
                                                .env = env,
                                                .splitError = true,
                                                .dropped = {"QXCMD_", "COMSPEC"}});
    EXPECT_EQ(result.status, (ExitStatus{c.status, 0}));
    EXPECT_EQ(result.error, c.shown);
    EXPECT_NE(result.output.find(" in module QX "), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace qx::test
