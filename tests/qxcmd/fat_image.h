// FAT images for the reader's tests, made at test time with mtools and dosfstools, and the
// reader's walk of a whole image in the form that `mdir -/ -a` lists it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxcmd/fat_directory.h"
#include "support/batch_run.h"
#include "support/temp_dir.h"

namespace qx::test {

// Runs the mtools or dosfstools program `name` with `args` and gives its output; the test
// fails when it does not end with 0.
inline std::string RunFatTool(const std::string& name, const std::vector<std::string>& args) {
  std::string path = "/usr/bin/" + name;
  if (::access(path.c_str(), X_OK) != 0) path = "/usr/sbin/" + name;
  BatchOptions options;
  options.args = args;
  options.splitError = true;
  options.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLSRC", "/dev/null"}, {"LC_ALL", "C.UTF-8"}};
  BatchResult result = RunBatch(path, options);
  EXPECT_EQ(result.status, (ExitStatus{0, 0})) << name << ": " << result.error;
  return result.output;
}

// The FAT volume in the file at `path`, opened; fails the test when it does not open.
inline std::unique_ptr<FatVolume> OpenFatImage(const std::string& path) {
  FatVolume::Opening opening = FatVolume::Open(UniqueFd(::open(path.c_str(), O_RDONLY)));
  EXPECT_EQ(opening.error, FatError::kNone) << path;
  return std::move(opening.volume);
}

// One entry as a line of the walk: its folder's path, short name, size or <DIR>, date and time
// to the minute, and long name.
inline std::string WalkLine(const std::string& folder, const std::string& shortName,
                            const std::string& size, const std::string& stamp,
                            const std::string& longName) {
  return folder + " | " + shortName + " | " + size + " | " + stamp + " | " + longName;
}

// What a walk of the whole tree gave.
struct FatWalk {
  std::vector<std::string> lines;  // every entry but labels, as WalkLine makes them
  std::vector<FatError> errors;    // the errors of directories that could not be read
};

// Walks the tree of `volume` in mdir's order: a folder's entries, then each subfolder in turn;
// at most `maxDepth` folders deep and `maxEntries` entries in all, so that a damaged image
// whose folders lead back to their ancestors ends too.
inline void WalkFatTree(FatVolume& volume, const CodePage& codePage, const FatDirectory& folder,
                        const std::string& path, int maxDepth, size_t& entriesLeft, FatWalk& walk) {
  if (folder.error != FatError::kNone) walk.errors.push_back(folder.error);
  for (const FatEntry& entry : folder.entries) {
    if (entry.IsLabel() || entriesLeft == 0) continue;
    --entriesLeft;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", entry.modified.Year(),
                  entry.modified.Month(), entry.modified.Day(), entry.modified.Hour(),
                  entry.modified.Minute());
    walk.lines.push_back(WalkLine(path, entry.shortName,
                                  entry.IsDirectory() ? "<DIR>" : std::to_string(entry.size), stamp,
                                  entry.longName));
  }
  if (maxDepth == 0) return;
  for (const FatEntry& entry : folder.entries) {
    if (!entry.IsDirectory() || entry.dot || entry.IsLabel() || entriesLeft == 0) continue;
    std::string child = path + (path.empty() ? "" : "/") + entry.RealName();
    WalkFatTree(volume, codePage, ReadFatSubdirectory(volume, codePage, entry), child, maxDepth - 1,
                entriesLeft, walk);
  }
}

// The walk of the whole tree of `volume` from its root, names decoded from code page 437.
inline FatWalk WalkFatVolume(FatVolume& volume, int maxDepth = 64, size_t maxEntries = 100000) {
  static const CodePage codePage = *CodePage::Named("437");
  FatWalk walk;
  WalkFatTree(volume, codePage, ReadFatRoot(volume, codePage), "", maxDepth, maxEntries, walk);
  return walk;
}

}  // namespace qx::test
