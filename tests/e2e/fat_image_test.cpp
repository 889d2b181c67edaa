// A FAT image as drive A, read straight from the file: no mount, no root. Its catalog shows
// what mdir shows of the same image: the stored short names, sizes, dates and times, and the
// label; hidden and system files are left out as MS-DOS DIR leaves them out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "catalog/catalog_layout.h"
#include "qxcmd/listing_line.h"
#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {
namespace {

// Runs a shell command line; its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, got);
    ::pclose(pipe);
  }
  return text;
}

// Upper case as the short names store it: ASCII, and the one other letter the fixture has.
std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::regex_replace(text, std::regex("\xC3\xA9"), "\xC3\x89");
}

std::string Trimmed(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Every file of the image as "short path|NAME.EXT|size|date time", from mdir -/ -a, but
// for the names left out.
std::set<std::string> MdirFiles(const std::string& image, const std::set<std::string>& leftOut) {
  std::istringstream lines(Output("mdir -/ -a -i '" + image + "' ::"));
  const std::regex directory("Directory for ::(/.*)");
  // mdir shows an hour before 10 with one digit.
  const std::regex entry(
      R"((\S+)(?: +([^\s<\d]\S{0,2}))? +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d?\d:\d\d) *(.*))");
  std::map<std::string, std::string> shortPaths = {{"/", ""}};
  std::set<std::string> files;
  std::string longPath;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, directory)) {
      longPath = m[1];
      continue;
    }
    if (!std::regex_match(line, m, entry) || line.starts_with(".")) continue;
    const std::string name = Upper(m[1]);
    const std::string extension = Upper(m[2]);
    const std::string shortName = extension.empty() ? name : name + "." + extension;
    if (leftOut.contains(shortName)) continue;
    const std::string inside = shortPaths[longPath] + "\\" + shortName;
    if (m[3] == "<DIR>") {
      const std::string realName = m[6].length() > 0 ? m[6].str() : name;
      shortPaths[(longPath == "/" ? "/" : longPath + "/") + Trimmed(realName)] = inside;
      continue;
    }
    files.insert((shortPaths[longPath].empty() ? "\\" : shortPaths[longPath]) + "|" +
                 (extension.empty() ? name : name + "." + extension) + "|" + m[3].str() + "|" +
                 m[4].str() + " " + (m[5].length() == 4 ? "0" : "") + m[5].str());
  }
  return files;
}

// Every entry line of a catalog in the same form.
std::set<std::string> CatalogFiles(const std::string& catalog) {
  std::istringstream lines(catalog);
  std::set<std::string> files;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The columns are the catalog's and the listing's own affair: read through their reader.
    std::optional<EntryLineParts> parts =
        StartsEntryLine(line) ? SplitEntryLine(line) : std::nullopt;
    std::optional<ListingFields> fields = parts ? ParseListingLine(parts->listing) : std::nullopt;
    if (!fields || fields->date.empty()) continue;
    std::string name(fields->name);
    if (!fields->extension.empty()) name += "." + std::string(fields->extension);
    files.insert(std::string(parts->pathPart) + "|" + name + "|" + std::string(fields->size) + "|" +
                 std::string(fields->date) + " " + std::string(fields->time));
  }
  return files;
}

// The names are made in an order that gives the stored ~N against the byte order of the long
// names, with a hidden and a system file and a name outside ASCII.
void FillImage(const TempDir& dir, const std::string& image) {
  const std::string i = " -i '" + image + "' ";
  dir.WriteFile("data", "some data\n");
  const std::string data = "'" + (dir / "data") + "'";
  const std::string script =
      "set -e; mmd" + i + "'::Photos 2026' '::Photos 2025' ::DOS '::DOS/Sub Folder'; " + "mcopy" +
      i + data + " '::Photos 2026/Beach at Sunset.jpeg'; " + "mcopy" + i + data +
      " '::Photos 2025/Beach at Sunset.jpeg'; " + "mcopy" + i + data + " ::README.TXT; " + "mcopy" +
      i + data + " '::DOS/café.txt'; " + "mcopy" + i + data +
      " '::DOS/Sub Folder/a long file name.text'; " + "mcopy" + i + data + " ::HIDDEN.TXT; " +
      "mattrib" + i + "+h ::HIDDEN.TXT; " + "mcopy" + i + data + " ::IO.SYS; " + "mattrib" + i +
      "+s ::IO.SYS";
  ASSERT_EQ(std::system(script.c_str()), 0) << script;
}

TEST(FatImageTest, TheCatalogOfAnImageShowsWhatMdirShows) {
  if (std::system("command -v mformat mkfs.fat >/dev/null") != 0) GTEST_SKIP() << "no mtools";
  const std::pair<const char*, const char*> formats[] = {
      {"floppy", "mformat -C -f 1440 -v FLOPPY -N 1A2B3C4D -i '%s' ::"},
      {"fat32", "truncate -s 40M '%s' && mkfs.fat -F 32 -n STICK32 -i 5E6F7A8B '%s' >/dev/null"},
  };
  for (const auto& [name, format] : formats) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string image = dir / "disk.img";
    char command[512];
    std::snprintf(command, sizeof command, format, image.c_str(), image.c_str());
    ASSERT_EQ(std::system(command), 0) << command;
    FillImage(dir, image);
    const std::set<std::string> expected = MdirFiles(image, {"HIDDEN.TXT", "IO.SYS"});
    ASSERT_FALSE(expected.empty());
    const std::string label =
        Trimmed(std::regex_replace(Output("mlabel -s -i '" + image + "' ::"),
                                   std::regex(R"(^ Volume label is (.*)\n?$)"), "$1"));
    for (bool spawned : {false, true}) {
      SCOPED_TRACE(spawned ? "through COMSPEC" : "built-in interpreter");
      TempDir work;
      BatchResult result = RunOnPlace(work, image, spawned);
      ASSERT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
      const std::string catalog = work.ReadFile("Catalog.txt");
      EXPECT_EQ(CatalogFiles(catalog), expected) << catalog;
      EXPECT_NE(catalog.find("Disk is labeled: " + label + "\r\n"), std::string::npos) << catalog;
    }
  }
}

}  // namespace
}  // namespace qx::test
