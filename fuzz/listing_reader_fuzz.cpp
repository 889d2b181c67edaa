// Writes the input as a listing file in the current folder (run it in a scratch folder) and
// reads it back entry by entry, as the walk does.
// Failures of the channel layer end a run and are caught here; nothing else may escape.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/display_width.h"
#include "base/run_ending.h"
#include "platform/file_channels.h"
#include "scan/listing_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::open("~~~.1", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
  qx::FileChannels files;
  qx::ListingState state;
  try {
    int16_t channel = files.FreeChannel();
    files.OpenForInput("~~~.1", channel);
    for (;;) {
      qx::EntryKind kind = qx::EntryKind::kEnd;
      qx::Text name = qx::ReadNextEntry(files, channel, kind, state);
      if (kind == qx::EntryKind::kEnd) break;
      // The name comes from columns 1 to 12 of the line, counted as a terminal shows them.
      if (qx::DisplayWidth(name) > 12) std::abort();
    }
    files.CloseAllFiles();
  } catch (const qx::RunEnding&) {
    // An over-long line ends a run with a failure report; that is a result, not a crash.
  }
  return 0;
}
