// ISO 9660 images for the reader's tests, made at test time with genisoimage or xorriso, what
// isoinfo lists of them, and the reader's walk of a whole image.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qxcmd/iso_disk_reader.h"
#include "support/batch_run.h"
#include "support/temp_dir.h"

namespace qx::test {

// Whether genisoimage, isoinfo and xorriso are there.
inline bool HasIsoTools() {
  return std::system(
             "{ command -v genisoimage && command -v isoinfo && command -v xorriso; } "
             ">/dev/null") == 0;
}

// Runs `program` (a name on PATH) with `args`; its standard output. The test fails when it
// does not end with 0.
inline std::string RunIsoTool(const std::string& program, const std::vector<std::string>& args) {
  BatchOptions options;
  options.args = {"-c", "exec \"$0\" \"$@\"", program};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.splitError = true;
  options.env = {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}};
  BatchResult result = RunBatch("/bin/sh", options);
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << program << ": " << result.error;
  return result.output;
}

// One entry as isoinfo -l lists it.
struct IsoinfoEntry {
  std::string path;  // from the root, "/" between names, the version (";1") left as listed
  bool directory = false;
  uint64_t size = 0;
  uint32_t extent = 0;
  std::string date;  // YYYY-MM-DD
};

// Every entry but "." and ".." that `isoinfo -l` with `flags` ("-J", "-R" or none) lists of
// `image`.
inline std::vector<IsoinfoEntry> IsoinfoEntries(const std::string& image,
                                                const std::vector<std::string>& flags) {
  std::vector<std::string> args = flags;
  args.insert(args.end(), {"-l", "-i", image});
  std::istringstream lines(RunIsoTool("isoinfo", args));
  static const std::regex heading("Directory listing of (/.*)");
  static const std::regex entry(
      R"(^([d-])\S+ +\d+ +\d+ +\d+ +(\d+) (\w{3}) +(\d+) (\d{4}) \[ *(\d+) \d+\]  (.*) $)");
  static const std::map<std::string, std::string> months = {
      {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
      {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};
  std::vector<IsoinfoEntry> entries;
  std::string folder;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, heading)) {
      folder = m[1];
    } else if (std::regex_match(line, m, entry) && m[7] != "." && m[7] != "..") {
      IsoinfoEntry found;
      found.path = folder + m[7].str();
      found.directory = m[1] == "d";
      found.size = std::stoull(m[2]);
      found.extent = static_cast<uint32_t>(std::stoul(m[6]));
      const std::string day = m[4].length() == 1 ? "0" + m[4].str() : m[4].str();
      found.date = m[5].str() + "-" + months.at(m[3]) + "-" + day;
      entries.push_back(found);
    }
  }
  return entries;
}

// One file of the reader's walk.
struct IsoWalkFile {
  std::string shortPath;  // "\\" and the short names
  std::string realPath;   // "/" and the real names
  std::string shortName;
  uint64_t size = 0;
  std::string date;  // YYYY-MM-DD
};

// What a walk of the whole tree gave.
struct IsoWalk {
  std::vector<IsoWalkFile> files;
  std::vector<std::string> directories;  // short paths of the directories walked
  std::vector<int> errors;               // the errnos of directories that could not be read
  int notReady = 0;                      // directories that led back to an ancestor
};

// Walks the tree below `directory` at most `maxDepth` directories deep and `entriesLeft`
// entries in all.
inline void WalkIsoTree(DiskDirectory& directory, const std::string& shortPath,
                        const std::string& realPath, int maxDepth, size_t& entriesLeft,
                        IsoWalk& walk) {
  if (int error = directory.ReadEntries(); error != 0) {
    walk.errors.push_back(error);
    return;
  }
  walk.directories.push_back(shortPath.empty() ? "\\" : shortPath);
  for (size_t i = 0; i < directory.Size() && entriesLeft > 0; ++i, --entriesLeft) {
    if (!directory.IsShown(i)) continue;
    const std::string shortName = directory.ShortNameOf(i);
    const std::string child = shortPath + "\\" + shortName;
    const std::string real = realPath + "/" + std::string(directory.RealNameOf(i));
    const EntryStatus status = directory.StatusOf(i);
    if (status.kind != ListedKind::kDirectory) {
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", status.stored->year, status.stored->month,
                    status.stored->day);
      walk.files.push_back({child, real, shortName, status.size, date});
      continue;
    }
    if (maxDepth == 0) continue;
    OpenedChild opened = directory.Open(i);
    if (opened.status == PathStatus::kNotReady) ++walk.notReady;
    if (opened.directory) {
      WalkIsoTree(*opened.directory, child, real, maxDepth - 1, entriesLeft, walk);
    }
  }
}

// Walks the whole image at `image`; `opened` says whether it opened, and as what not.
inline IsoWalk WalkIsoImage(const std::string& image, IsoError* error = nullptr) {
  IsoWalk walk;
  IsoOpening opening = IsoDiskReader::Open(image);
  if (error != nullptr) *error = opening.error;
  if (!opening.reader) return walk;
  std::unique_ptr<DiskDirectory> root = opening.reader->OpenRoot();
  size_t entriesLeft = 100000;
  WalkIsoTree(*root, "", "", 32, entriesLeft, walk);
  return walk;
}

}  // namespace qx::test
