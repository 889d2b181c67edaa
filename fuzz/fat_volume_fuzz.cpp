// Takes the input as a disk image in a memory file, opens it as a FAT volume and walks its
// whole tree (bounded in depth and in entries), reading labels and the free count on the way.
// Seeded with images that mformat makes (see scripts/test.sh).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qxcmd/fat_directory.h"

namespace {

constexpr int kMaxDepth = 16;
constexpr size_t kMaxEntries = 20000;

// Every name is valid UTF-8 without control characters.
void CheckName(const std::string& name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) std::abort();
  }
}

void Walk(qx::FatVolume& volume, const qx::CodePage& codePage, const qx::FatDirectory& folder,
          int depth, size_t& entriesLeft) {
  for (const qx::FatEntry& entry : folder.entries) {
    CheckName(entry.shortName);
    CheckName(entry.longName);
    if (entriesLeft == 0) return;
    --entriesLeft;
    if (depth == 0 || !entry.IsDirectory() || entry.dot || entry.IsLabel()) continue;
    qx::FatDirectory child = qx::ReadFatSubdirectory(volume, codePage, entry);
    Walk(volume, codePage, child, depth - 1, entriesLeft);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qx::CodePage codePage = *qx::CodePage::Named("437");
  qx::UniqueFd fd(::memfd_create("image", MFD_CLOEXEC));
  if (!fd.Valid()) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t written = ::write(fd.Get(), data + done, size - done);
    if (written <= 0) std::abort();
    done += static_cast<size_t>(written);
  }
  qx::FatVolume::Opening opening = qx::FatVolume::Open(std::move(fd));
  if (!opening.volume) return 0;
  qx::FatVolume& volume = *opening.volume;
  qx::FatDirectory root = qx::ReadFatRoot(volume, codePage);
  CheckName(qx::FatVolumeLabel(volume, codePage, root.entries));
  uint64_t bytesFree = 0;
  if (volume.BytesFree(bytesFree) == qx::FatError::kNone &&
      bytesFree > uint64_t{volume.Layout().clusterCount} * volume.Layout().clusterBytes) {
    std::abort();
  }
  size_t entriesLeft = kMaxEntries;
  Walk(volume, codePage, root, kMaxDepth, entriesLeft);
  return 0;
}
