// The programs' own command lines: --help, --version and usage errors, answered without the
// terminal being set up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/tool_run.h"
#include "support/pty_screen.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// One command line and what it must give.
struct ArgumentCase {
  std::string program;  // "qxcat", "qxcmd" or "qxfind"
  std::vector<std::string> args;
  int status;
  std::string outStart;  // what standard output begins with; empty: nothing written
  std::string errPart;   // what standard error holds; empty: nothing written
};

std::string ProgramPath(const std::string& program) {
  if (program == "qxfind") return QxfindPath();
  return program == "qxcat" ? QxcatPath() : QxcmdPath();
}

const std::string kQxcatVersion = std::string("qxcat (Quindle Catalog) ") + QX_VERSION + "\n";
const std::string kQxcmdVersion = std::string("qxcmd (Quindle Catalog) ") + QX_VERSION + "\n";
const std::string kQxfindVersion = std::string("qxfind (Quindle Catalog) ") + QX_VERSION + "\n";
const std::string kQxcatHelp = "Usage: qxcat [-a | --add]\n       qxcat -h | --help | --version\n";
const std::string kQxfindHelp = "Usage: qxfind PATTERN [CATALOG...]\n";

const std::vector<ArgumentCase> kCases = {
    {"qxcat", {"--help"}, 0, kQxcatHelp, ""},
    {"qxcat", {"-h"}, 0, kQxcatHelp, ""},
    {"qxcat", {"--version"}, 0, kQxcatVersion, ""},
    {"qxcat", {"--helpme"}, 2, "", "qxcat: unexpected argument '--helpme'\nUsage: qxcat ["},
    {"qxcat", {"-x"}, 2, "", "qxcat: unexpected argument '-x'\n"},
    {"qxcat", {"a"}, 2, "", "qxcat: unexpected argument 'a'\n"},
    {"qxcat", {"--help", "--version"}, 2, "", "qxcat: unexpected argument '--version'\n"},
    {"qxcat", {"--add", "Box"}, 2, "", "qxcat: unexpected argument 'Box'\n"},
    {"qxcat", {"-a", "-a"}, 2, "", "qxcat: unexpected argument '-a'\n"},
    {"qxcmd", {"--help"}, 0, "Usage: qxcmd /C COMMAND\n       qxcmd --help | --version\n", ""},
    {"qxcmd", {"-h"}, 0, "Usage: qxcmd /C COMMAND\n       qxcmd --help | --version\n", ""},
    {"qxcmd", {"--version"}, 0, kQxcmdVersion, ""},
    {"qxcmd", {}, 2, "", "qxcmd: no command given\nUsage: qxcmd /C COMMAND\n"},
    {"qxcmd", {"--bogus"}, 2, "", "qxcmd: unexpected argument '--bogus'\nUsage: qxcmd /C"},
    {"qxcmd", {"--version", "x"}, 2, "", "qxcmd: unexpected argument 'x'\nUsage: qxcmd /C"},
    {"qxcmd", {"DIR", "A:\\"}, 2, "", "qxcmd: unexpected argument 'DIR'\nUsage: qxcmd /C"},
    // Byte 0x0F differs from "/" only in the bit that ASCII letters use for their case.
    {"qxcmd",
     {"\x0f"
      "C",
      "DIR"},
     2,
     "",
     "qxcmd: unexpected argument '\x0f"
     "C'\n"},
    {"qxfind", {"--help"}, 0, kQxfindHelp, ""},
    {"qxfind", {"-h"}, 0, kQxfindHelp, ""},
    {"qxfind", {"--version"}, 0, kQxfindVersion, ""},
    {"qxfind", {"--help", "x"}, 2, "", "qxfind: unexpected argument '--help'\nUsage: qxfind"},
    {"qxfind", {"--tsv", "--version"}, 2, "", "qxfind: unexpected argument '--version'\n"},
};

TEST(CommandArgumentsTest, OutputAndStatusOfEachCommandLine) {
  for (const ArgumentCase& c : kCases) {
    std::string line = c.program;
    for (const std::string& arg : c.args)
      line += " " + arg;
    SCOPED_TRACE(line);
    BatchResult result = RunTool(ProgramPath(c.program), c.args);
    EXPECT_EQ(result.status, (ExitStatus{c.status, 0}));
    if (c.outStart.empty()) {
      EXPECT_EQ(result.output, "");
    } else {
      EXPECT_TRUE(result.output.starts_with(c.outStart)) << result.output;
    }
    if (c.errPart.empty()) {
      EXPECT_EQ(result.error, "");
    } else {
      EXPECT_NE(result.error.find(c.errPart), std::string::npos) << result.error;
    }
  }
}

TEST(CommandArgumentsTest, HelpPointsToTheManualPageAndEndsWithALineEnd) {
  for (const std::string program : {"qxcat", "qxcmd", "qxfind"}) {
    SCOPED_TRACE(program);
    BatchResult result = RunTool(ProgramPath(program), {"--help"});
    EXPECT_NE(result.output.find(program + "(1)"), std::string::npos) << result.output;
    EXPECT_TRUE(result.output.ends_with(".\n")) << result.output;
    EXPECT_EQ(result.output.find('\r'), std::string::npos);
  }
}

// An answer that does not reach its reader must not be reported as given: qxfind, whose 1
// means that nothing was found, says so with 2.
TEST(CommandArgumentsTest, UnwritableOutputIsAFailure) {
  for (const std::string program : {"qxcat", "qxcmd", "qxfind"}) {
    for (const std::string option : {"--help", "--version"}) {
      SCOPED_TRACE(program + " " + option);
      BatchOptions options;
      options.outputTo = OutputTo::kFile;
      options.outputFile = "/dev/full";
      BatchResult result = RunTool(ProgramPath(program), {option}, options);
      EXPECT_EQ(result.status, (ExitStatus{program == "qxfind" ? 2 : 1, 0}));
      EXPECT_NE(result.error.find("cannot write to standard output"), std::string::npos)
          << result.error;
    }
  }
}

// On a real terminal the answer is plain text: the terminal is never set up. Its type is
// one without a description, which would end any run that did set it up with the fatal
// start-up failure (the last case shows that).
TEST(CommandArgumentsTest, HelpAndUsageErrorLeaveTheTerminalAlone) {
  struct TerminalCase {
    std::vector<std::string> args;
    int status;
    std::string shown;
  };
  const TerminalCase cases[] = {
      {{"--help"}, 0, "Usage: qxcat"},
      {{"--version"}, 0, "qxcat (Quindle Catalog) " QX_VERSION},
      {{"--nonsense"}, 2, "qxcat: unexpected argument '--nonsense'"},
      {{}, 1, "Error during run-time initialization"},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args.front());
    PtyScreen screen;
    StartOptions options;
    options.env["TERM"] = "qx-no-such-terminal";
    ASSERT_TRUE(screen.Start(QxcatPath(), c.args, options));
    std::optional<ExitStatus> status = screen.WaitExit();
    ASSERT_TRUE(status.has_value()) << screen.Dump();
    EXPECT_EQ(*status, (ExitStatus{c.status, 0})) << screen.Dump();
    EXPECT_NE(screen.Dump().find(c.shown), std::string::npos) << screen.Dump();
  }
}

}  // namespace
}  // namespace qx::test
