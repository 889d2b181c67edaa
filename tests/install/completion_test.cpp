// The completion for bash: the completion script sourced into a bash that is asked to complete
// a command line word by word, as readline asks it, with the programs of this build on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/tool_run.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// Sources the script ($1), or with $1 "--installed" loads it as bash-completion does, from the
// folder of data files $2; then completes the words after them as the last one is being typed
// and writes the candidates one a line.
constexpr const char* kCompleter = R"(
if [[ $1 == --installed ]]; then
  source /usr/share/bash-completion/bash_completion
  XDG_DATA_DIRS=$2 __load_completion "$3" || exit 3
  shift 2
else
  source "$1" || exit 3
  shift
fi
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
registered=$(complete -p "$1") || exit 4
function=${registered##*-F }
function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// The candidates that bash offers for words, sorted; the first argument of the completer picks
// where the completion comes from.
std::vector<std::string> Candidates(const std::vector<std::string>& source,
                                    const std::vector<std::string>& words, BatchOptions options) {
  std::vector<std::string> args = {"--norc", "--noprofile", "-c", kCompleter, "bash"};
  args.insert(args.end(), source.begin(), source.end());
  args.insert(args.end(), words.begin(), words.end());
  BatchResult run = RunTool(FindOnPath("bash").value_or("/bin/bash"), args, options);
  EXPECT_EQ(run.status, (ExitStatus{0, 0})) << run.error;
  std::vector<std::string> lines;
  std::istringstream stream(run.output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// One command line being completed and what must be offered.
struct CompletionCase {
  std::vector<std::string> words;     // the command line, the word being typed last
  std::vector<std::string> offers;    // candidates that must be offered
  bool onlyThese;                     // whether nothing else may be offered
  std::vector<std::string> absent{};  // candidates that must not be offered
};

// In the working folder: two catalogs, a folder, and a file that is not a catalog. Drive B has
// a place by its variable, drive A by the drives folder.
const std::vector<CompletionCase> kCases = {
    // The options come from each program's --help; the commands of its examples
    // ("mkdir -p", "ln -s") are not taken for options.
    {{"qxcat", "-"}, {"--help", "--version", "-h"}, false, {"-p", "-s"}},
    {{"qxcat", "--v"}, {"--version"}, true},
    {{"qxfind", "--"}, {"--help", "--tsv", "--unread", "--version"}, false},
    {{"qxfind", "--t"}, {"--tsv"}, true},
    // Catalogs and folders after the pattern and after an option, never other files.
    {{"qxfind", "holiday", ""}, {"Box B", "Catalog.txt", "box-a.TXT"}, true},
    {{"qxfind", "holiday", "Catalog.txt", "bo"}, {"box-a.TXT"}, true},
    {{"qxfind", "--tsv", "Ca"}, {"Catalog.txt"}, true},
    // A size or a date is typed, not completed.
    {{"qxfind", "--size", ""}, {}, true},
    {{"qxfind", "--newer", ""}, {}, true},
    {{"qxcmd", ""}, {"--help", "--version", "/C"}, true},
    {{"qxcmd", "/C", ""}, {"DIR"}, true},
    {{"qxcmd", "/C", "DIR", ""}, {"A:", "B:"}, true},
    {{"qxcmd", "/C", "DIR", "b"}, {"B:"}, true},
    {{"qxcmd", "/C", "DIR", "A", ">", "no"}, {"notes.doc"}, true},
};

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.WriteFile("Catalog.txt", "");
    work_.WriteFile("box-a.TXT", "");
    work_.WriteFile("notes.doc", "");
    work_.MakeDir("Box B");
    ASSERT_EQ(::symlink(work_.Path().c_str(), (drives_ / "a:").c_str()), 0);
    options_.workDir = work_.Path();
    std::string path;
    for (const std::string& program : {QxcatPath(), QxcmdPath(), QxfindPath()})
      path += std::filesystem::path(program).parent_path().string() + ":";
    options_.env = {{"PATH", path + "/usr/bin:/bin"},
                    {"QXCMD_DRIVES", drives_.Path()},
                    {"QXCMD_DRIVE_B", work_.Path()}};
  }

  void ExpectCases(const std::vector<std::string>& source) {
    for (const CompletionCase& test : kCases) {
      std::string line;
      for (const std::string& word : test.words)
        line += "[" + word + "]";
      SCOPED_TRACE(line);
      std::vector<std::string> offered = Candidates(source, test.words, options_);
      if (test.onlyThese) {
        EXPECT_EQ(offered, test.offers);
        continue;
      }
      for (const std::string& offer : test.offers)
        EXPECT_NE(std::find(offered.begin(), offered.end(), offer), offered.end()) << offer;
      for (const std::string& offer : test.absent)
        EXPECT_EQ(std::find(offered.begin(), offered.end(), offer), offered.end()) << offer;
    }
  }

  TempDir work_;
  TempDir drives_;
  BatchOptions options_;
};

TEST_F(CompletionTest, ProgramsOptionsCatalogsAndDrivesAreOffered) {
  ExpectCases({SourcePath("packaging/quindle-catalog.bash")});
}

// Installed into a prefix, each program's completion is found by bash-completion under the
// program's own name, whichever is completed first.
TEST_F(CompletionTest, BashCompletionLoadsTheInstalledScriptForEachProgram) {
  struct stat status {};
  if (::stat("/usr/share/bash-completion/bash_completion", &status) != 0)
    GTEST_SKIP() << "bash-completion is not installed";
  TempDir prefix;
  BatchResult install = RunTool(QX_CMAKE, {"--install", QX_BINARY_DIR, "--prefix", prefix.Path()});
  ASSERT_EQ(install.status, (ExitStatus{0, 0})) << install.output << install.error;
  ExpectCases({"--installed", prefix / "share"});
}

}  // namespace
}  // namespace qx::test
