// Small disks for whole runs: folders of files with fixed contents and modification times, and
// the environment that lets the interpreter of this build list such a folder as a drive.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace qx::test {

// One file of a fixture disk.
struct FixtureFile {
  // The path inside the disk, with "/" between folders.
  std::string path;
  // The file's bytes.
  std::string bytes;
  // The modification time, seconds since the epoch; the listing shows it to the minute.
  time_t modified = 0;
};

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

// Writes files into disk, each with its modification time, so that listings do not depend on
// when the test runs.
inline void WriteFixtureDisk(const TempDir& disk, const std::vector<FixtureFile>& files) {
  for (const FixtureFile& file : files) {
    disk.WriteFile(file.path, file.bytes);
    const struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (disk / file.path).c_str(), times, 0), 0) << file.path;
  }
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

// The bytes of the file at path; empty if it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qx::test
