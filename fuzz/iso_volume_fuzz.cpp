// Takes the input as an ISO 9660 image from its sector 16 on (the sectors before it are never
// read), in a memory file, opens it as drive A's disc would be and walks its whole tree
// (bounded in depth and in entries), reading every short name, real name and status. Seeded
// with images that genisoimage and xorriso make (see scripts/test.sh).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qxcmd/iso_disk_reader.h"

namespace {

constexpr int kMaxDepth = 16;
constexpr size_t kMaxEntries = 20000;
constexpr size_t kSkippedBytes = 16 * 2048;

// Every name is text without control characters; a real name holds no "/".
void CheckName(std::string_view name, bool real) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (real && c == '/')) std::abort();
  }
}

void Walk(qx::DiskDirectory& folder, int depth, size_t& entriesLeft) {
  if (folder.ReadEntries() != 0) return;
  for (size_t i = 0; i < folder.Size() && entriesLeft > 0; ++i, --entriesLeft) {
    CheckName(folder.ShortNameOf(i), false);
    CheckName(folder.RealNameOf(i), true);
    if (folder.IsShown(i) && folder.Find(folder.ShortNameOf(i), 0) >= folder.Size()) std::abort();
    const qx::EntryStatus status = folder.StatusOf(i);
    if (depth == 0 || status.kind != qx::ListedKind::kDirectory) continue;
    qx::OpenedChild child = folder.Open(i);
    if (child.directory) Walk(*child.directory, depth - 1, entriesLeft);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::UniqueFd fd(::memfd_create("image", MFD_CLOEXEC));
  if (!fd.Valid() || ::ftruncate(fd.Get(), kSkippedBytes) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t written =
        ::pwrite(fd.Get(), data + done, size - done, static_cast<off_t>(kSkippedBytes + done));
    if (written <= 0) std::abort();
    done += static_cast<size_t>(written);
  }
  qx::IsoOpening opening = qx::IsoDiskReader::Open("/proc/self/fd/" + std::to_string(fd.Get()));
  if (!opening.reader) return 0;
  CheckName(opening.reader->Label(), false);
  CheckName(opening.reader->Identity().key, false);
  size_t entriesLeft = kMaxEntries;
  std::unique_ptr<qx::DiskDirectory> root = opening.reader->OpenRoot();
  Walk(*root, kMaxDepth, entriesLeft);
  return 0;
}
