// Where the built programs and the sources are. The header also brings in the kit's scratch
// folders and batch runs, which most tests use beside the paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/batch_run.h"
#include "support/temp_dir.h"

namespace qx::test {

// The build and source trees are known to the test programs by their compile definitions, so
// these are defined here, in the test program's own translation units.
#if defined(QX_BINARY_DIR) && defined(QX_SOURCE_DIR)
// The qxcat program of this build.
inline std::string QxcatPath() {
  return QX_BINARY_DIR "/src/run/qxcat";
}

// The qxcmd program of this build.
inline std::string QxcmdPath() {
  return QX_BINARY_DIR "/src/qxcmd/qxcmd";
}

// The qxfind program of this build.
inline std::string QxfindPath() {
  return QX_BINARY_DIR "/src/qxfind/qxfind";
}

// The file or folder rel (relative to the source tree's root) of the sources.
inline std::string SourcePath(std::string_view rel) {
  return std::string(QX_SOURCE_DIR "/").append(rel);
}
#endif

// The full path of the program name as found on $PATH (or /usr/bin:/bin without it), or
// nothing when no folder holds it.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace qx::test
