/*
 * Searches the folders of $PATH in order and returns the first candidate that access() reports as
 * executable.
 */
#include "support/test_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace qx::test {

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in $PATH stands for the current directory.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace qx::test
