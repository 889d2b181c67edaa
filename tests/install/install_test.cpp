// Installation into a prefix, the manual pages and the Debian package, made with the build's
// own cmake and cpack from this build tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/tool_run.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

const std::vector<std::string> kPrograms = {"bin/qxcat", "bin/qxcmd", "bin/qxfind"};
// The pages are installed compressed, as Debian wants them.
const std::vector<std::string> kPages = {"share/man/man1/qxcat.1.gz", "share/man/man1/qxcmd.1.gz",
                                         "share/man/man1/qxfind.1.gz"};
const std::vector<std::string> kDocs = {"share/doc/quindle-catalog/changelog.gz",
                                        "share/doc/quindle-catalog/copyright"};
// bash-completion looks for a program's completion under the program's name.
const std::vector<std::string> kCompletions = {"share/bash-completion/completions/qxcat",
                                               "share/bash-completion/completions/qxcmd",
                                               "share/bash-completion/completions/qxfind"};

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

// The tool's full path, or an empty string when the machine lacks it (the test then skips).
std::string ToolOrEmpty(const std::string& name) {
  return FindOnPath(name).value_or("");
}

// The text of a file compressed with gzip.
std::string Uncompressed(const std::string& path) {
  BatchResult result = RunTool(ToolOrEmpty("gzip"), {"-dc", path});
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << path << ": " << result.error;
  return result.output;
}

TEST(InstallTest, PrefixHoldsTheProgramsSideBySideAndThePagesAndDocuments) {
  TempDir prefix;
  BatchResult install = RunTool(QX_CMAKE, {"--install", QX_BINARY_DIR, "--prefix", prefix.Path()});
  ASSERT_EQ(install.status, (ExitStatus{0, 0})) << install.output << install.error;
  for (const std::string& program : kPrograms)
    EXPECT_TRUE(IsExecutableFile(prefix / program)) << program;
  for (const std::string& page : kPages)
    EXPECT_TRUE(Uncompressed(prefix / page).starts_with(".TH ")) << page;
  EXPECT_TRUE(Uncompressed(prefix / kDocs[0]).starts_with("quindle-catalog (" QX_VERSION ") "));
  EXPECT_TRUE(ReadWholeFile(prefix / kDocs[1]).starts_with("Format: "));
  for (const std::string& completion : kCompletions)
    EXPECT_EQ(ReadWholeFile(prefix / completion),
              ReadWholeFile(SourcePath("packaging/quindle-catalog.bash")))
        << completion;

  // Without COMSPEC the installed qxcat catalogues the sample disk with the interpreter built
  // into it; with COMSPEC naming the installed qxcmd, it gives the same catalog.
  std::vector<std::string> catalogs;
  TempDir work;
  BatchOptions options;
  for (const std::string comspec : {"bin/qxcmd", ""}) {
    options.workDir = work.Path();
    options.env = {{"QXCMD_DRIVE_A", SourcePath("examples/sample-disk")},
                   {"QXCMD_LABEL_A", "SAMPLE"}};
    if (!comspec.empty()) options.env["COMSPEC"] = prefix / comspec;
    work.WriteFile("keys", "annSample\n n");
    options.inputFile = work / "keys";
    BatchResult run = RunTool(prefix / "bin/qxcat", {}, options);
    EXPECT_EQ(run.status, (ExitStatus{0, 0})) << comspec << run.output << run.error;
    catalogs.push_back(work.ReadFile("Catalog.txt"));
    EXPECT_NE(catalogs.back().find("Disk is labeled: SAMPLE\r\n"), std::string::npos)
        << catalogs.back();
    EXPECT_NE(catalogs.back().find("README   TXT"), std::string::npos) << catalogs.back();
  }
  EXPECT_EQ(catalogs[0], catalogs[1]);

  // The installed qxfind reads that catalog.
  BatchResult found = RunTool(prefix / "bin/qxfind", {"readme"}, options);
  EXPECT_EQ(found.status, (ExitStatus{0, 0})) << found.error;
  EXPECT_TRUE(found.output.starts_with("Sample, disk 1, label SAMPLE: \\README.TXT  30  "))
      << found.output;
}

// What readelf says of file with option, or an empty string when it says nothing.
std::string ReadElf(const std::string& option, const std::string& file) {
  BatchResult result = RunTool(ToolOrEmpty("readelf"), {"-W", option, file});
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << file << ": " << result.error;
  return result.output;
}

// The checker of the package sees the hardening of dynamic programs only, so the static ones
// are looked at here, all three alike: position-independent, relocations made read-only and
// bound at start; and the code of every layer guards its stacks, and calls the checked forms
// of the functions whose buffers it knows.
TEST(InstallTest, ProgramsAndTheirCodeAreHardened) {
  if (!QX_HARDENED) GTEST_SKIP() << "a build without the hardening flags";
  if (ToolOrEmpty("readelf").empty()) GTEST_SKIP() << "readelf is not installed";
  for (const std::string& program : {QxcatPath(), QxcmdPath(), QxfindPath()}) {
    SCOPED_TRACE(program);
    EXPECT_NE(ReadElf("-h", program).find("DYN (Position-Independent Executable file)"),
              std::string::npos);
    EXPECT_NE(ReadElf("-l", program).find(" GNU_RELRO "), std::string::npos);
    const std::string dynamic = ReadElf("-d", program);
    EXPECT_NE(dynamic.find("(FLAGS)              BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Flags: NOW PIE"), std::string::npos) << dynamic;
  }
  std::string undefined;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QX_BINARY_DIR "/src")) {
    if (entry.path().extension() != ".a") continue;
    const std::string symbols = ReadElf("-s", entry.path().string());
    EXPECT_NE(symbols.find(" UND __stack_chk_fail\n"), std::string::npos) << entry.path();
    undefined += symbols;
  }
  EXPECT_NE(undefined.find(" UND __snprintf_chk\n"), std::string::npos);
}

TEST(InstallTest, ManualPagesRenderWithoutWarnings) {
  const std::string groff = ToolOrEmpty("groff");
  const std::string man = ToolOrEmpty("man");
  if (groff.empty() || man.empty()) GTEST_SKIP() << "groff or man is not installed";
  for (const std::string name : {"qxcat", "qxcmd", "qxfind"}) {
    const std::string page = SourcePath("man/" + name + ".1");
    SCOPED_TRACE(page);
    BatchResult lint = RunTool(groff, {"-ww", "-z", "-man", page});
    EXPECT_EQ(lint.status, (ExitStatus{0, 0}));
    EXPECT_EQ(lint.error, "");

    BatchOptions options;
    options.env = {
        {"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}};
    BatchResult shown = RunTool(man, {"--warnings=w", "-l", page}, options);
    EXPECT_EQ(shown.status, (ExitStatus{0, 0}));
    EXPECT_EQ(shown.error, "");
    for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                      "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"}) {
      EXPECT_NE(shown.output.find("\n" + section + "\n"), std::string::npos) << section;
    }
  }
}

TEST(InstallTest, DebianPackageHoldsEverythingDeclaresItsDependenciesAndPassesLintian) {
  const std::string dpkgDeb = ToolOrEmpty("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir out;
  BatchResult pack = RunTool(
      QX_CPACK, {"-G", "DEB", "-B", out.Path(), "--config", QX_BINARY_DIR "/CPackConfig.cmake"});
  ASSERT_EQ(pack.status, (ExitStatus{0, 0})) << pack.output << pack.error;
  std::vector<std::string> packages;
  for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
  }
  ASSERT_EQ(packages.size(), 1u) << pack.output;
  const std::string& deb = packages.front();
  EXPECT_NE(deb.find("quindle-catalog_" QX_VERSION "_"), std::string::npos) << deb;

  BatchResult contents = RunTool(dpkgDeb, {"-c", deb});
  ASSERT_EQ(contents.status, (ExitStatus{0, 0})) << contents.error;
  for (const std::string& file : kPrograms)
    EXPECT_NE(contents.output.find("./usr/" + file + "\n"), std::string::npos) << contents.output;
  for (const std::string& file : kPages)
    EXPECT_NE(contents.output.find("./usr/" + file + "\n"), std::string::npos) << contents.output;
  for (const std::string& file : kDocs)
    EXPECT_NE(contents.output.find("./usr/" + file + "\n"), std::string::npos) << contents.output;
  for (const std::string& file : kCompletions)
    EXPECT_NE(contents.output.find("./usr/" + file + "\n"), std::string::npos) << contents.output;

  BatchResult fields = RunTool(dpkgDeb, {"-f", deb, "Package", "Version", "Maintainer", "Depends"});
  ASSERT_EQ(fields.status, (ExitStatus{0, 0})) << fields.error;
  EXPECT_NE(fields.output.find("Package: quindle-catalog\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: " QX_VERSION "\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Maintainer: Quindle Software <support@quindle.invalid>\n"),
            std::string::npos)
      << fields.output;
  // qxfind runs on the C++ runtime and folds names with utf8proc, which the package must pull
  // in; qxcat and qxcmd carry theirs inside.
  EXPECT_NE(fields.output.find("libstdc++6"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("libutf8proc2"), std::string::npos) << fields.output;

  const std::string lintian = ToolOrEmpty("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed";
  // With --fail-on none only lintian's own failures give a status other than 0. No error or
  // warning, and in a hardened build no hardening tag even among the pedantic and
  // informational ones.
  BatchResult lint = RunTool(lintian, {"--fail-on", "none", "--pedantic", "--display-info", deb});
  ASSERT_EQ(lint.status, (ExitStatus{0, 0})) << lint.error;
  std::istringstream lines(lint.output);
  std::vector<std::string> complaints;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("E: ") || line.starts_with("W: ") ||
        (QX_HARDENED && line.find(" hardening-") != std::string::npos))
      complaints.push_back(line);
  }
  EXPECT_EQ(complaints, std::vector<std::string>{}) << lint.output;
}

}  // namespace
}  // namespace qx::test
