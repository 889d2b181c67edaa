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

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

// The tool's full path, or an empty string when the machine lacks it (the test then skips).
std::string ToolOrEmpty(const std::string& name) {
  return FindTool(name).value_or("");
}

// The text of a file compressed with gzip.
std::string Uncompressed(const std::string& path) {
  ToolResult result = RunTool(ToolOrEmpty("gzip"), {"-dc", path});
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << path << ": " << result.err;
  return result.out;
}

TEST(InstallTest, PrefixHoldsTheProgramsSideBySideAndThePagesAndDocuments) {
  TempDir prefix;
  ToolResult install = RunTool(QX_CMAKE, {"--install", QX_BINARY_DIR, "--prefix", prefix.Path()});
  ASSERT_EQ(install.status, (ExitStatus{0, 0})) << install.out << install.err;
  for (const std::string& program : kPrograms)
    EXPECT_TRUE(IsExecutableFile(prefix / program)) << program;
  for (const std::string& page : kPages)
    EXPECT_TRUE(Uncompressed(prefix / page).starts_with(".TH ")) << page;
  EXPECT_TRUE(Uncompressed(prefix / kDocs[0]).starts_with("quindle-catalog (" QX_VERSION ") "));
  EXPECT_TRUE(ReadWholeFile(prefix / kDocs[1]).starts_with("Format: "));

  // Without COMSPEC the installed qxcat catalogues the sample disk with the interpreter built
  // into it; with COMSPEC naming the installed qxcmd, it gives the same catalog.
  std::vector<std::string> catalogs;
  TempDir work;
  ToolOptions options;
  for (const std::string comspec : {"bin/qxcmd", ""}) {
    options.workDir = work.Path();
    options.env = {{"QXCMD_DRIVE_A", SourcePath("examples/sample-disk")},
                   {"QXCMD_LABEL_A", "SAMPLE"}};
    if (!comspec.empty()) options.env["COMSPEC"] = prefix / comspec;
    work.WriteFile("keys", "annSample\n n");
    options.stdinPath = work / "keys";
    ToolResult run = RunTool(prefix / "bin/qxcat", {}, options);
    EXPECT_EQ(run.status, (ExitStatus{0, 0})) << comspec << run.out << run.err;
    catalogs.push_back(work.ReadFile("Catalog.txt"));
    EXPECT_NE(catalogs.back().find("Disk is labeled: SAMPLE\r\n"), std::string::npos)
        << catalogs.back();
    EXPECT_NE(catalogs.back().find("README   TXT"), std::string::npos) << catalogs.back();
  }
  EXPECT_EQ(catalogs[0], catalogs[1]);

  // The installed qxfind reads that catalog.
  ToolResult found = RunTool(prefix / "bin/qxfind", {"readme"}, options);
  EXPECT_EQ(found.status, (ExitStatus{0, 0})) << found.err;
  EXPECT_TRUE(found.out.starts_with("Sample, disk 1, label SAMPLE: \\README.TXT  30  "))
      << found.out;
}

TEST(InstallTest, ManualPagesRenderWithoutWarnings) {
  const std::string groff = ToolOrEmpty("groff");
  const std::string man = ToolOrEmpty("man");
  if (groff.empty() || man.empty()) GTEST_SKIP() << "groff or man is not installed";
  for (const std::string name : {"qxcat", "qxcmd", "qxfind"}) {
    const std::string page = SourcePath("man/" + name + ".1");
    SCOPED_TRACE(page);
    ToolResult lint = RunTool(groff, {"-ww", "-z", "-man", page});
    EXPECT_EQ(lint.status, (ExitStatus{0, 0}));
    EXPECT_EQ(lint.err, "");

    ToolOptions options;
    options.env = {
        {"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}};
    ToolResult shown = RunTool(man, {"--warnings=w", "-l", page}, options);
    EXPECT_EQ(shown.status, (ExitStatus{0, 0}));
    EXPECT_EQ(shown.err, "");
    for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                      "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"}) {
      EXPECT_NE(shown.out.find("\n" + section + "\n"), std::string::npos) << section;
    }
  }
}

TEST(InstallTest, DebianPackageHoldsEverythingDeclaresItsDependenciesAndPassesLintian) {
  const std::string dpkgDeb = ToolOrEmpty("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir out;
  ToolResult pack = RunTool(
      QX_CPACK, {"-G", "DEB", "-B", out.Path(), "--config", QX_BINARY_DIR "/CPackConfig.cmake"});
  ASSERT_EQ(pack.status, (ExitStatus{0, 0})) << pack.out << pack.err;
  std::vector<std::string> packages;
  for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
  }
  ASSERT_EQ(packages.size(), 1u) << pack.out;
  const std::string& deb = packages.front();
  EXPECT_NE(deb.find("quindle-catalog_" QX_VERSION "_"), std::string::npos) << deb;

  ToolResult contents = RunTool(dpkgDeb, {"-c", deb});
  ASSERT_EQ(contents.status, (ExitStatus{0, 0})) << contents.err;
  for (const std::string& file : kPrograms)
    EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << contents.out;
  for (const std::string& file : kPages)
    EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << contents.out;
  for (const std::string& file : kDocs)
    EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << contents.out;

  ToolResult fields = RunTool(dpkgDeb, {"-f", deb, "Package", "Version", "Maintainer", "Depends"});
  ASSERT_EQ(fields.status, (ExitStatus{0, 0})) << fields.err;
  EXPECT_NE(fields.out.find("Package: quindle-catalog\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: " QX_VERSION "\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Maintainer: Quindle Software <support@quindle.invalid>\n"),
            std::string::npos)
      << fields.out;
  // qxcat draws through the ncurses runtime, which the package must pull in.
  EXPECT_NE(fields.out.find("libncursesw6"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libtinfo6"), std::string::npos) << fields.out;

  const std::string lintian = ToolOrEmpty("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed";
  // With --fail-on none only lintian's own failures give a status other than 0.
  ToolResult lint = RunTool(lintian, {"--fail-on", "none", deb});
  ASSERT_EQ(lint.status, (ExitStatus{0, 0})) << lint.err;
  std::istringstream lines(lint.out);
  std::vector<std::string> complaints;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("E: ") || line.starts_with("W: ")) complaints.push_back(line);
  }
  EXPECT_EQ(complaints, std::vector<std::string>{}) << lint.out;
}

}  // namespace
}  // namespace qx::test
