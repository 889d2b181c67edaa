#include "console/keyboard.h"

namespace qx {

namespace {

// The scan codes of the extended keys the keyboard reports; all others are dropped.
bool IsRecognisedScan(uint8_t scan) {
  struct Range {
    uint8_t first;
    uint8_t last;
  };
  static constexpr Range kRecognised[] = {
      {3, 3},     // Ctrl-2
      {15, 25},   // Shift-Tab, Alt-Q to Alt-P
      {30, 38},   // Alt-A to Alt-L
      {44, 50},   // Alt-Z to Alt-M
      {59, 68},   // F1 to F10
      {71, 73},   // Home, Up, PgUp
      {75, 75},   // Left
      {77, 77},   // Right
      {79, 127},  // End to Del, the shifted function keys, Ctrl-PrtSc, Ctrl cursor keys, Alt-1 to 8
      {133, 140},  // F11, F12 and their shifted forms
  };
  for (const Range& range : kRecognised) {
    if (range.first <= scan && scan <= range.last) return true;
  }
  return false;
}

}  // namespace

bool IsDiscarded(const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Kind::kCharacter:
      return key.code == 253;
    case KeyEvent::Kind::kExtended:
      return !IsRecognisedScan(key.code);
    case KeyEvent::Kind::kBreak:
      return false;
  }
  return false;
}

void KeyQueue::DropContinuation() {
  while (!keys_.empty() && keys_.front().continuation)
    keys_.pop_front();
}

KeyEvent KeyQueue::Pop() {
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace qx
