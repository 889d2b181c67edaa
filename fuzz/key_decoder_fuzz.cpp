// Feeds the key decoder arbitrary bytes in arbitrary reads with arbitrary time between them.
// Whatever arrives, it must not fail, and what it keeps waiting must stay small.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

// The input: one byte for the settings (bit 0 UTF-8, bit 1 the first read typed ahead, the
// rest the Escape delay in steps of 4 ms), then reads of one byte for the time before the
// read (in steps of 2 ms), one for its length and that many bytes.
void Run(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::chrono::milliseconds escapeDelay((data[0] >> 2) * 4);
  qx::KeyDecoder decoder((data[0] & 1) != 0, escapeDelay);
  const std::chrono::milliseconds longest = std::max(escapeDelay, qx::KeyDecoder::kSequenceDelay);
  bool typedAhead = (data[0] & 2) != 0;
  std::vector<qx::KeyEvent> keys;
  size_t bytesFed = 0;
  size_t at = 1;
  while (at + 2 <= size) {
    std::chrono::milliseconds elapsed(data[at] * 2);
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;
    if (typedAhead && length > 0) {
      decoder.FeedTypedAhead(bytes, keys);
    } else {
      decoder.Feed(bytes, elapsed, keys);
    }
    typedAhead = false;
    bytesFed += length;
    std::optional<std::chrono::milliseconds> patience = decoder.Patience();
    if (patience && (*patience > longest || patience->count() < 1)) __builtin_trap();
  }
  decoder.Finish(keys);
  // Every key comes from at least one byte, and nothing waits after the end.
  if (keys.size() > bytesFed || decoder.Patience()) __builtin_trap();
  // A continuation key only ever follows a character key.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].continuation) continue;
    if (i == 0 || keys[i - 1].kind != qx::KeyEvent::Kind::kCharacter) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
