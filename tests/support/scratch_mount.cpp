/*
 * Mounts filesystems for tests by running the system's own tools as child processes. A mount
 * function stores its folder in point_ only after every tool has succeeded, and that string is the
 * object's whole state: while it is empty, Device and Unmount return at once. It holds one folder,
 * so call Unmount before mounting again with the same object.
 */
#include "support/scratch_mount.h"

#include <unistd.h>

#include "support/test_paths.h"

namespace qx::test {
namespace {

// Runs a system tool and tells whether it ended with status 0.
bool Tool(const std::string& path, const std::vector<std::string>& args) {
  // A tool that is not installed counts as a plain failure, so the caller can skip its test.
  if (::access(path.c_str(), X_OK) != 0) return false;
  BatchResult result = RunBatch(path, {.args = args,
                                       .input = {},
                                       .workDir = {},
                                       .env = {},
                                       .timeout = std::chrono::milliseconds(30000)});
  return result.startError.empty() && result.status == ExitStatus{0, 0};
}

}  // namespace

bool ScratchMount::MountTmpfs(const std::string& point, size_t size) {
  if (::geteuid() != 0) return false;
  if (!Tool("/bin/mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(size), "tmpfs", point})) {
    return false;
  }
  point_ = point;
  return true;
}

bool ScratchMount::MountBind(const std::string& source, const std::string& point) {
  if (::geteuid() != 0) return false;
  if (!Tool("/bin/mount", {"--bind", source, point})) return false;
  point_ = point;
  return true;
}

bool ScratchMount::MountExt4Image(const std::string& image, const std::string& label,
                                  const std::string& point) {
  // Checked before the image is made, so an unprivileged run leaves no file behind.
  if (::geteuid() != 0) return false;
  // The file must have its size first, because mkfs.ext4 fits the filesystem to it.
  if (!Tool("/usr/bin/truncate", {"-s", "8M", image})) return false;
  if (!Tool("/sbin/mkfs.ext4", {"-q", "-L", label, image})) return false;
  if (!Tool("/bin/mount", {"-o", "loop", image, point})) return false;
  point_ = point;
  return true;
}

std::string ScratchMount::Device() const {
  if (point_.empty()) return "";
  BatchOptions options;
  options.args = {"-n", "-o", "SOURCE", "--mountpoint", point_};
  std::string device = RunBatch("/bin/findmnt", options).output;
  // findmnt ends its output with a newline, which would otherwise become part of the device's
  // path.
  while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
    device.pop_back();
  return device;
}

void ScratchMount::Unmount() {
  if (point_.empty()) return;
  // A test may have unmounted it already, as a user pulling a stick would.
  if (Tool("/bin/findmnt", {"--mountpoint", point_})) Tool("/bin/umount", {point_});
  // With the folder forgotten, the destructor's call after an explicit Unmount does nothing.
  point_.clear();
}

}  // namespace qx::test
