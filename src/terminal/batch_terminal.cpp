#include "terminal/batch_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_signals.h"

namespace qx {

namespace {

constexpr char kEscape = 27;
constexpr int kEscapeDelayMs = 25;   // how long the rest of an escape sequence may take
constexpr int kPollIntervalMs = 20;  // the longest a look for keys without waiting takes
constexpr size_t kLongestSequence = 16;

// The key named by the parameter of a "CSI n ~" sequence.
std::optional<NamedKey> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey::kHome;
    case 2:
      return NamedKey::kIns;
    case 3:
      return NamedKey::kDel;
    case 4:
    case 8:
      return NamedKey::kEnd;
    case 5:
      return NamedKey::kPgUp;
    case 6:
      return NamedKey::kPgDn;
    default:
      break;
  }
  // F1 to F12 skip the numbers 16 and 22.
  static constexpr int kFunction[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int n = 0; n < 12; ++n) {
    if (kFunction[n] == number) return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n);
  }
  return std::nullopt;
}

// The key named by the final letter of a "CSI" or "SS3" sequence.
std::optional<NamedKey> LetterKey(char letter) {
  switch (letter) {
    case 'A':
      return NamedKey::kUp;
    case 'B':
      return NamedKey::kDown;
    case 'C':
      return NamedKey::kRight;
    case 'D':
      return NamedKey::kLeft;
    case 'H':
      return NamedKey::kHome;
    case 'F':
      return NamedKey::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + (letter - 'P'));
    default:
      return std::nullopt;
  }
}

// One complete sequence: its parameters (the first two numbers) and its final byte.
std::optional<KeyEvent> SequenceKey(char introducer, int first, int second, char final) {
  if (introducer == '[' && final == 'Z') return KeyEvent::Extended(kScanShiftTab);
  unsigned modifiers = second > 1 ? static_cast<unsigned>(second - 1) : 0;
  std::optional<NamedKey> key;
  if (introducer == '[' && final == '~') {
    key = TildeKey(first);
  } else {
    key = LetterKey(final);
    // Some terminals put the modifier first in SS3 sequences ("ESC O 5 P").
    if (introducer == 'O' && first > 1) modifiers = static_cast<unsigned>(first - 1);
  }
  if (!key) return std::nullopt;
  return NamedKeyEvent(*key, modifiers);
}

// Parses an escape sequence at the start of bytes (bytes[0] is Escape). Returns its length,
// 0 when the bytes cannot start a sequence, or nullopt when they may still become one.
std::optional<size_t> ParseSequence(std::string_view bytes, std::vector<KeyEvent>& keys) {
  if (bytes.size() < 2) return std::nullopt;
  char introducer = bytes[1];
  if (introducer != '[' && introducer != 'O') return 0;
  size_t i = 2;
  // The console's F1 to F5 as "ESC [ [ A" to "ESC [ [ E".
  if (introducer == '[' && i < bytes.size() && bytes[i] == '[') {
    if (bytes.size() < 4) return std::nullopt;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      keys.push_back(
          NamedKeyEvent(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + (bytes[3] - 'A'))));
    }
    return 4;
  }
  int numbers[2] = {0, 0};
  int count = 0;
  for (; i < bytes.size() && i < kLongestSequence; ++i) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (count < 2) numbers[count] = std::min(numbers[count] * 10 + (c - '0'), 1000);
    } else if (c == ';') {
      ++count;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (std::optional<KeyEvent> key = SequenceKey(introducer, numbers[0], numbers[1], c)) {
        keys.push_back(*key);
      }
      return i + 1;  // an unknown sequence is dropped whole
    } else if (c < 0x20 || c > 0x3F) {
      return 0;
    }
  }
  return i >= kLongestSequence ? std::optional<size_t>(0) : std::nullopt;
}

// Puts a terminal in raw mode (no line editing, echo or signal keys, 8-bit input) and
// restores it on destruction; output processing is kept so standard error stays readable.
class RawInputMode {
 public:
  RawInputMode(int fd, const CallSite& site) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) RaiseFailure(kRunTimeInitialization, site);
    termios raw = saved_;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ArmCrashRestore({fd_, saved_, {}, -1, -1});
    if (tcsetattr(fd_, TCSAFLUSH, &raw) != 0) {
      DisarmCrashRestore();
      RaiseFailure(kRunTimeInitialization, site);
    }
  }
  ~RawInputMode() {
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    DisarmCrashRestore();
  }
  RawInputMode(const RawInputMode&) = delete;
  RawInputMode& operator=(const RawInputMode&) = delete;

 private:
  int fd_;
  termios saved_{};
};

// Draws nothing; keys from standard input.
class BatchTerminal : public Terminal {
 public:
  explicit BatchTerminal(const CallSite& site) : keys_(STDIN_FILENO, isatty(STDIN_FILENO) == 1) {
    if (isatty(STDIN_FILENO) == 1) raw_.emplace(STDIN_FILENO, site);
  }
  void Present(Screen& screen) override { screen.TakeBeeps(); }
  bool ReadKeys(KeyQueue& queue, bool wait) override { return keys_.ReadKeys(queue, wait); }

 private:
  std::optional<RawInputMode> raw_;
  ByteKeyReader keys_;
};

}  // namespace

size_t DecodeTerminalBytes(std::string_view bytes, bool complete, std::vector<KeyEvent>& keys) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != kEscape) {
      keys.push_back(TerminalByteKey(static_cast<uint8_t>(bytes[i])));
      ++i;
      continue;
    }
    std::optional<size_t> length = ParseSequence(bytes.substr(i), keys);
    if (!length && !complete) return i;
    if (length && *length > 0) {
      i += *length;
      continue;
    }
    // Escape alone, or before a byte that starts no sequence (Alt with a letter).
    keys.push_back(KeyEvent::Character(kEscape));
    ++i;
  }
  return i;
}

void DecodeInputBytes(std::string_view bytes, std::vector<KeyEvent>& keys) {
  for (char c : bytes) {
    uint8_t code = static_cast<uint8_t>(c);
    if (code == 0) continue;
    keys.push_back(KeyEvent::Character(code == '\n' ? 13 : code));
  }
}

void ByteKeyReader::Decode(bool complete, std::vector<KeyEvent>& keys) {
  if (!terminalInput_) {
    DecodeInputBytes(pending_, keys);
    pending_.clear();
    return;
  }
  pending_.erase(0, DecodeTerminalBytes(pending_, complete, keys));
}

bool ByteKeyReader::ReadKeys(KeyQueue& queue, bool wait, const std::function<void()>& onResize) {
  CheckTerminationSignal();
  std::vector<KeyEvent> keys;
  bool looked = false;
  for (;;) {
    if (!keys.empty() && pending_.empty()) break;
    if (ended_) {
      Decode(true, keys);
      if (keys.empty()) return false;
      break;
    }
    if (looked && !wait && pending_.empty()) break;
    int timeout = !pending_.empty() ? kEscapeDelayMs : wait ? -1 : kPollIntervalMs;
    InputWait result = WaitForInput(fd_, timeout);
    if (result == InputWait::kResized) {
      if (onResize) onResize();
      continue;
    }
    looked = true;
    if (result == InputWait::kTimeout) {
      Decode(true, keys);  // a lone Escape, or the start of a sequence that never finished
      continue;
    }
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended_ = true;  // the end of the input, a hang-up or a read error
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    Decode(false, keys);
  }
  for (const KeyEvent& key : keys)
    queue.Push(key);
  return true;
}

std::unique_ptr<Terminal> OpenBatchTerminal(const CallSite& site) {
  return std::make_unique<BatchTerminal>(site);
}

}  // namespace qx
