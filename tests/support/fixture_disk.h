// Small disks for whole runs: folders of files with fixed contents and modification times, the
// environment that lets the interpreter of this build list such a folder as a drive, batch
// runs over them, the pattern of the failure report such a run may end with, and the rule
// that the catalog and the screen draw.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_environment.h"
#include "support/test_paths.h"

namespace qx::test {

// The rule of 79 hyphens that the catalog's heading and end and the screen's banner draw.
inline const std::string kRule(79, '-');

// One file of a fixture disk.
struct FixtureFile {
  // The path inside the disk, with "/" between folders.
  std::string path;
  // The file's bytes.
  std::string bytes;
  // The modification time, seconds since the epoch; the listing shows it to the minute.
  time_t modified = 0;
  // The size the file is then given, sparsely; 0 keeps the size of its bytes.
  uintmax_t sparseSize = 0;
};

// A catalog of one whole disk as a finished run writes it, with its title: a previous catalog
// worth keeping as the backup.
inline std::string OneDiskCatalog(const std::string& title) {
  return "\r\n   CATALOG ENTITLED: " + title + "\r\n\r\n" + kRule + "\r\n" + kRule +
         "\r\n\r\n   Disk Number 1 of " + title + "\r\n   Disk is labeled: OLD\r\n\r\n" + "\\" +
         std::string(38, ' ') + "OLD      TXT         4 2024-03-01 09:30\r\n\r\n" + kRule + "\r\n";
}

// The text of a hand-made catalog's lines, each ended by CR LF.
inline std::string CatalogLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// The heading lines of a hand-made catalog entitled title and of its first disk, labelled
// label, as qxcat centres them for short texts.
inline std::vector<std::string> CatalogHeading(const std::string& title,
                                               const std::string& label = "WORK") {
  return {"",
          "   CATALOG ENTITLED: " + title,
          "",
          kRule,
          kRule,
          "",
          "   Disk Number 1 of " + title,
          "   Disk is labeled: " + label,
          ""};
}

// The seconds since the epoch of a time of day in UTC.
inline time_t UtcTime(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm parts {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return ::timegm(&parts);
}

// Writes files into the folder disk, each with its size and modification time, so that
// listings do not depend on when the test runs.
inline void WriteFixtureDisk(const std::string& disk, const std::vector<FixtureFile>& files) {
  std::filesystem::create_directories(disk);
  for (const FixtureFile& file : files) {
    const std::string path = disk + "/" + file.path;
    WriteWholeFile(path, file.bytes);
    if (file.sparseSize != 0) std::filesystem::resize_file(path, file.sparseSize);
    const struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << file.path;
  }
}

// Writes files into the scratch folder disk, as above.
inline void WriteFixtureDisk(const TempDir& disk, const std::vector<FixtureFile>& files) {
  WriteFixtureDisk(disk.Path(), files);
}

// The environment of a run whose drive A is the folder place with the volume label label: the
// interpreter of this build, no drives folder, and listing times in UTC.
inline std::map<std::string, std::string> DriveAEnvironment(const std::string& place,
                                                            const std::string& label) {
  return {{"COMSPEC", QxcmdPath()},
          {"QXCMD_DRIVE_A", place},
          {"QXCMD_LABEL_A", label},
          {"QXCMD_DRIVES", ""},
          {"TZ", "UTC"}};
}

// The pattern of the report line of the failure whose text is message, with any address; the
// address is its first group.
inline std::string FailureReportLine(const std::string& message) {
  return message + " in module QX       at address ([0-9A-F]{4}:[0-9A-F]{4})";
}

// The pattern of the whole report of that failure as a batch run writes it, on lines of its
// own.
inline std::string FailureReport(const std::string& message) {
  return "\r\n" + FailureReportLine(message) + "\r\n";
}

// A batch run of qxcat in the folder work with input as its keys, drive A being the folder
// place with the volume label label and interpreter the COMSPEC; a run that could not start
// or had to be killed is a test failure.
inline BatchResult RunQxcatBatch(const std::string& work, const std::string& input,
                                 const std::string& place, const std::string& label,
                                 const std::string& interpreter = QxcmdPath()) {
  BatchOptions options;
  options.input = input;
  options.workDir = work;
  options.env = DriveAEnvironment(place, label);
  options.env["COMSPEC"] = interpreter;
  // What the screen shows of a failure goes to standard error; the report stays here.
  options.splitError = true;
  BatchResult result = RunBatch(QxcatPath(), options);
  EXPECT_EQ(result.startError, "");
  EXPECT_FALSE(result.timedOut) << result.output;
  return result;
}

// A batch run of qxcat over one disk in work, drive A being the image or folder at place with
// no label setting, so that the label comes from the disk; through the spawned qxcmd, or the
// built-in interpreter with COMSPEC set nowhere.
inline BatchResult RunOnPlace(const TempDir& work, const std::string& place, bool spawned) {
  ScopedEnvironment notInherited;
  notInherited.Set("COMSPEC", std::nullopt);
  BatchOptions options;
  options.input = "ann\r n";
  options.workDir = work.Path();
  options.env = DriveAEnvironment(place, "");
  options.env.erase("QXCMD_LABEL_A");
  if (!spawned) options.env.erase("COMSPEC");
  options.timeout = std::chrono::seconds(20);
  options.splitError = true;
  BatchResult result = RunBatch(QxcatPath(), options);
  EXPECT_FALSE(result.timedOut) << result.output;
  return result;
}

// The catalog of a whole run over the disk at place with the label label, one disk declined at
// the second, in a working directory of its own; the run must end with status 0.
inline std::string WholeCatalog(const std::string& place, const std::string& label) {
  TempDir work;
  BatchResult result = RunQxcatBatch(work.Path(), "ann\r n", place, label);
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << result.output;
  return work.ReadFile("Catalog.txt");
}

// The file of the one-file disk that many runs catalogue.
inline FixtureFile ReadmeFile() {
  return {"README.TXT", "Hello\n", UtcTime(2024, 3, 1, 9, 30)};
}

// A batch run of qxcat in work with input as its keys, drive A being a fresh disk labelled
// WORK that holds ReadmeFile() alone.
inline BatchResult RunOnReadmeDisk(const TempDir& work, const std::string& input) {
  TempDir disk;
  WriteFixtureDisk(disk, {ReadmeFile()});
  return RunQxcatBatch(work.Path(), input, disk.Path(), "WORK");
}

}  // namespace qx::test
