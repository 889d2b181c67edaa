#include "terminal/key_reader.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "terminal/terminal_signals.h"

namespace qx {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kPollIntervalMs = 20;  // the longest a look for keys without waiting takes

}  // namespace

void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys) {
  for (char c : bytes) {
    uint8_t code = static_cast<uint8_t>(c);
    if (code == 0) continue;
    keys.push_back(KeyEvent::Character(code == '\n' ? uint8_t{kEnter} : code));
  }
}

milliseconds EscapeDelayOf(const char* setting) {
  if (setting == nullptr || *setting == '\0') return KeyDecoder::kDefaultEscapeDelay;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(setting, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) return KeyDecoder::kDefaultEscapeDelay;
  // A wait of more than a minute is no wait for a key's next byte.
  return milliseconds(std::min(value, 60000L));
}

KeyReader KeyReader::Redirected(int fd) {
  return KeyReader(fd, std::nullopt, 0);
}

KeyReader KeyReader::FromTerminal(int fd, bool utf8, size_t convertedBytes) {
  KeyReader reader(fd, KeyDecoder(utf8, EscapeDelayOf(std::getenv("ESCDELAY"))), convertedBytes);
  reader.StartArrivals();
  return reader;
}

KeyReader::KeyReader(int fd, std::optional<KeyDecoder> decoder, size_t convertedBytes)
    : fd_(fd),
      decoder_(std::move(decoder)),
      convertedBytes_(convertedBytes),
      lastFed_(steady_clock::now()) {}

void KeyReader::StartArrivals() {
  // What waits now was typed before the program could read it, at times no one knows.
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    typedAheadBytes_ = static_cast<size_t>(waiting);
  }
  arrivals_ = std::make_unique<ArrivalReader>(fd_);
  if (!arrivals_->Started()) arrivals_.reset();
}

bool KeyReader::Waiting() const {
  return decoder_ && decoder_->Patience().has_value();
}

void KeyReader::Decode(std::string_view bytes, steady_clock::time_point when,
                       std::vector<KeyEvent>& keys) {
  if (!decoder_) {
    DecodeInputBytes(bytes, keys);
    return;
  }
  // Whole milliseconds are handed on and the rest kept, so the delays add up exactly. A read
  // stamped before the time already handed on came in while the last wait ended.
  auto elapsed =
      std::max(std::chrono::duration_cast<milliseconds>(when - lastFed_), milliseconds(0));
  lastFed_ += elapsed;
  // Typed before raw mode, Enter became a line feed; afterwards a line feed is Ctrl-J.
  std::string typed(bytes);
  size_t converted = std::min(convertedBytes_, typed.size());
  std::replace(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(converted), '\n', '\r');
  convertedBytes_ -= converted;
  size_t ahead = std::min(typedAheadBytes_, typed.size());
  typedAheadBytes_ -= ahead;
  if (ahead > 0) decoder_->FeedTypedAhead(std::string_view(typed).substr(0, ahead), keys);
  if (ahead < typed.size() || bytes.empty()) {
    decoder_->Feed(std::string_view(typed).substr(ahead), elapsed, keys);
  }
}

void KeyReader::TakeArrivals(std::vector<KeyEvent>& keys) {
  if (!arrivals_ || ended_) return;
  std::deque<Arrival> arrived;
  const bool more = arrivals_->Take(arrived);
  // Each read is decoded at the time it came, however long it waited to be looked at, and
  // then the time since: a lone Escape typed during a walk is a key by now.
  for (const Arrival& arrival : arrived)
    Decode(arrival.bytes, arrival.when, keys);
  Decode({}, steady_clock::now(), keys);
  if (!more) ended_ = true;
}

bool KeyReader::ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize) {
  CheckTerminationSignal();
  std::vector<KeyEvent> keys;
  bool looked = false;
  for (;;) {
    TakeArrivals(keys);
    if (!keys.empty() && !Waiting()) break;
    if (ended_) {
      if (decoder_) decoder_->Finish(keys);
      if (keys.empty()) return false;
      break;
    }
    if (looked && !wait && !Waiting()) break;
    int timeout = wait ? -1 : kPollIntervalMs;
    if (Waiting()) timeout = static_cast<int>(decoder_->Patience()->count());
    InputWait result = WaitForInput(arrivals_ ? arrivals_->ReadyFd() : fd_, timeout);
    if (result == InputWait::kResized) {
      if (onResize) onResize();
      continue;
    }
    looked = true;
    if (arrivals_) continue;  // what came, and the time that passed, are taken above
    if (result == InputWait::kTimeout) {
      // Time has passed: a lone Escape, or a sequence that never finished.
      Decode({}, steady_clock::now(), keys);
      continue;
    }
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended_ = true;  // the end of the input, a hang-up or a read error
      continue;
    }
    Decode(std::string_view(buffer, static_cast<size_t>(got)), steady_clock::now(), keys);
  }
  for (const KeyEvent& key : keys)
    queue.Push(key);
  return true;
}

}  // namespace qx
