#include "terminal/key_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "terminal/terminal_signals.h"

namespace qx {

namespace {

constexpr int kPollIntervalMs = 20;  // the longest a look for keys without waiting takes

}  // namespace

void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys) {
  for (char c : bytes) {
    uint8_t code = static_cast<uint8_t>(c);
    if (code == 0) continue;
    keys.push_back(KeyEvent::Character(code == '\n' ? uint8_t{kEnter} : code));
  }
}

KeyReader KeyReader::Redirected(int fd) {
  return KeyReader(fd, std::nullopt, 0);
}

KeyReader KeyReader::FromTerminal(int fd, bool utf8, size_t convertedBytes) {
  return KeyReader(fd, KeyDecoder(utf8), convertedBytes);
}

KeyReader::KeyReader(int fd, std::optional<KeyDecoder> decoder, size_t convertedBytes)
    : fd_(fd),
      decoder_(std::move(decoder)),
      convertedBytes_(convertedBytes),
      lastFed_(std::chrono::steady_clock::now()) {}

bool KeyReader::Waiting() const {
  return decoder_ && decoder_->Patience().has_value();
}

void KeyReader::Decode(std::string_view bytes, std::vector<KeyEvent>& keys) {
  if (!decoder_) {
    DecodeInputBytes(bytes, keys);
    return;
  }
  // Whole milliseconds are handed on and the rest kept, so the delays add up exactly.
  auto now = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastFed_);
  lastFed_ += elapsed;
  // Typed before raw mode, Enter became a line feed; afterwards a line feed is Ctrl-J.
  std::string typed(bytes);
  size_t converted = std::min(convertedBytes_, typed.size());
  std::replace(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(converted), '\n', '\r');
  convertedBytes_ -= converted;
  decoder_->Feed(typed, elapsed, keys);
}

bool KeyReader::ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize) {
  CheckTerminationSignal();
  std::vector<KeyEvent> keys;
  bool looked = false;
  for (;;) {
    if (!keys.empty() && !Waiting()) break;
    if (ended_) {
      if (decoder_) decoder_->Finish(keys);
      if (keys.empty()) return false;
      break;
    }
    if (looked && !wait && !Waiting()) break;
    int timeout = wait ? -1 : kPollIntervalMs;
    if (Waiting()) timeout = static_cast<int>(decoder_->Patience()->count());
    InputWait result = WaitForInput(fd_, timeout);
    if (result == InputWait::kResized) {
      if (onResize) onResize();
      continue;
    }
    looked = true;
    if (result == InputWait::kTimeout) {
      Decode({}, keys);  // time has passed: a lone Escape, or a sequence that never finished
      continue;
    }
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended_ = true;  // the end of the input, a hang-up or a read error
      continue;
    }
    Decode(std::string_view(buffer, static_cast<size_t>(got)), keys);
  }
  for (const KeyEvent& key : keys)
    queue.Push(key);
  return true;
}

}  // namespace qx
