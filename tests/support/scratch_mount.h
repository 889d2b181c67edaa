// A filesystem mounted at a folder for one test, unmounted when the object goes: a small
// tmpfs, or a labelled ext4 image on a loop device. Mounting needs the superuser; each Mount
// function tells whether it worked, so a test can skip without it.
#pragma once

#include <cstddef>
#include <string>

namespace qx::test {

// One mount made by a test.
class ScratchMount {
 public:
  ScratchMount() = default;
  ~ScratchMount() { Unmount(); }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // Mounts a tmpfs of size bytes at the existing folder point.
  bool MountTmpfs(const std::string& point, size_t size);

  // Mounts the existing folder source again at the existing folder point (a bind mount).
  bool MountBind(const std::string& source, const std::string& point);

  // Makes an 8 MiB ext4 image at image with the volume label label and mounts it at the
  // existing folder point through a loop device.
  bool MountExt4Image(const std::string& image, const std::string& label, const std::string& point);

  // The device the filesystem is mounted from (for an image, its loop device); empty when it
  // is not mounted.
  std::string Device() const;

  // Unmounts the filesystem when it is still mounted.
  void Unmount();

 private:
  std::string point_;
};

}  // namespace qx::test
