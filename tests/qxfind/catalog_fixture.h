// Catalogs for qxfind's tests, written by the real qxcat in batch mode with the real qxcmd
// listing disk after disk in drive A, and runs of qxfind over them.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_disk.h"
#include "support/test_paths.h"

namespace qx::test {

// One disk of a fixture catalog.
struct FixtureDisk {
  // The volume label; empty for a disk without one.
  std::string label;
  // Its files.
  std::vector<FixtureFile> files;
};

// Every file of the fixture disks has this modification time.
inline time_t FixtureTime() {
  return UtcTime(2026, 5, 1, 10, 0);
}

// The size that BIG.IMG is given, sparsely: eleven digits, one more than the size field holds.
inline constexpr uintmax_t kBigSize = 12345678901;

// Three disks: a camera card with upper-case names beside long ones, a stick whose names are
// UTF-8 and whose folders nest past column 40 of the catalog, and a disk without a label that
// holds a file too large for the listing's size field and a name that reads like a catalog
// line.
inline std::vector<FixtureDisk> BoxADisks() {
  const time_t t = FixtureTime();
  return {
      {"PHOTOS",
       {{"DCIM/100CANON/IMG_0001.JPG", "aaaa", t},
        {"DCIM/100CANON/IMG_0002.JPG", "bbbbbb", t},
        {"Holiday Photos 2026/Beach at Sunset.jpeg", "ccc", t}}},
      {"MUSIC",
       {{"BACKUPS/2026/JANUARY/WEEK01/MONDAY/REPORTS/SALES.XLS", "99", t},
        {"Björk/Homogenic/Jóga.flac", "12345", t},
        {"Two  Blanks.txt", "1", t},
        {"音乐/歌.mp3", "12", t}}},
      {"", {{"BIG.IMG", "", t, kBigSize}, {"Comment: fake.txt", "x", t}, {"README.TXT", "hi", t}}},
  };
}

// The keys of the run that catalogues BoxADisks(): drive A, comments for files and disks, the
// title, then for each disk the key that starts it, its comment and one line per file in the
// order of the walk (an empty line for no comment), and the answer to the another-disk
// question.
inline std::string BoxAKeys() {
  return "ayyBox A\n"
         " Camera card\n"
         "Sunset over the bay\n\nÍsland, sumar 2026\n"
         "y Songs — 2026\n"
         "Quarterly figures\nBjörk – Jóga\n\n中文歌曲\n"
         "y \n"
         "\nComment: Disk Number 9 of Box A, a comment that looks like lines of a catalog\n"
         "Start here\n"
         "n";
}

// Two disks for the filters and the formats: one of files of several sizes and times, with
// names in Greek capitals and small letters, one written decomposed (as macOS writes names) and
// one with a byte that is not UTF-8, a quote, a backslash and a comma; and one disk of no files.
inline std::vector<FixtureDisk> BoxDDisks() {
  const time_t t = FixtureTime();
  return {
      {"DATES",
       {{"old.txt", "0123456789", UtcTime(2019, 6, 1, 12, 0)},
        {"newyear.txt", std::string(2048, 'n'), UtcTime(2024, 1, 1, 0, 0)},
        {"big.iso", "", UtcTime(2025, 3, 1, 8, 30), uintmax_t{150} << 20},
        {"empty.txt", "", t},
        {"αθήνα.txt", "abc", t},
        {"ΟΔΟΣ.txt", "ab", t},
        {"cafe\u0301.txt", "abcd", t},
        {"odd\xff\"\\,name.txt", "abcde", t}}},
      {"EMPTY", {}},
  };
}

// The keys of the run that catalogues BoxDDisks(): no comments, the title "Box D", two disks.
inline std::string BoxDKeys() {
  return "annBox D\n y n";
}

// Writes the disks into root/disk1, root/disk2, ... and runs qxcat in root/work over them with
// keys. The interpreter is started through a script that puts the next disk into drive A at
// each volume probe, as the user swaps disks between them. Gives the catalog's path.
inline std::string WriteCatalog(const TempDir& root, const std::vector<FixtureDisk>& disks,
                                const std::string& keys) {
  for (size_t i = 0; i < disks.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    root.WriteFile("label" + number, disks[i].label);
    WriteFixtureDisk(root / ("disk" + number), disks[i].files);
  }
  const std::string base = root.Path();
  root.WriteFile("swaps", "");
  root.WriteScript("interpreter", "case \"$2\" in *'~volume~.tmp') echo >>'" + base +
                                      "/swaps' ;; esac\n"
                                      "n=$(wc -l <'" +
                                      base +
                                      "/swaps')\n"
                                      "QXCMD_DRIVE_A='" +
                                      base +
                                      "/disk'$n\n"
                                      "QXCMD_LABEL_A=$(cat '" +
                                      base +
                                      "/label'$n)\n"
                                      "export QXCMD_DRIVE_A QXCMD_LABEL_A\n"
                                      "exec '" +
                                      QxcmdPath() + "' \"$@\"\n");
  std::filesystem::create_directories(root / "work");
  BatchOptions options;
  options.input = keys;
  options.workDir = root / "work";
  options.env = {{"COMSPEC", root / "interpreter"}, {"QXCMD_DRIVES", ""}, {"TZ", "UTC"}};
  BatchResult run = RunBatch(QxcatPath(), options);
  EXPECT_EQ(run.status, (ExitStatus{0, 0})) << run.output << run.startError;
  return root / "work/Catalog.txt";
}

// A run of qxfind and what it wrote, standard output and standard error together.
inline BatchResult RunQxfind(const std::vector<std::string>& args,
                             const std::string& workDir = "") {
  BatchOptions options;
  options.args = args;
  options.workDir = workDir;
  return RunBatch(QxfindPath(), options);
}

// The records that the tests' Python readers print: fields ended by \x1f, records by \x1e.
inline std::vector<std::vector<std::string>> SeparatedRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::istringstream in(text);
  for (std::string record; std::getline(in, record, '\x1e');) {
    std::vector<std::string> fields;
    std::istringstream fieldsIn(record + '\x1f');
    for (std::string field; std::getline(fieldsIn, field, '\x1f');)
      fields.push_back(field);
    records.push_back(std::move(fields));
  }
  return records;
}

}  // namespace qx::test
