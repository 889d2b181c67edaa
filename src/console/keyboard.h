// Key events and the type-ahead queue. A key is a character code, an extended key with its
// scan code, or the break key; the queue keeps them in the order they were pressed.
#pragma once

#include <cstdint>
#include <deque>

namespace qx {

// One key press.
struct KeyEvent {
  // The three kinds of key press.
  enum class Kind : uint8_t { kCharacter, kExtended, kBreak };
  Kind kind = Kind::kCharacter;  // which kind of key
  uint8_t code = 0;              // the character code, or the scan code of an extended key
  // Set on the second and later bytes of one character typed as several bytes (UTF-8): a line
  // input takes each byte, a single key read takes them with the first.
  bool continuation = false;
  // Set on the keys of a paste: its bytes as characters, which only a line input takes.
  bool pasted = false;

  // A character key of code 1 to 255.
  static KeyEvent Character(uint8_t code) { return {Kind::kCharacter, code}; }
  // A later byte of the character whose first byte came just before.
  static KeyEvent Continuation(uint8_t code) { return {Kind::kCharacter, code, true}; }
  // An extended key identified by its scan code.
  static KeyEvent Extended(uint8_t scan) { return {Kind::kExtended, scan}; }
  // The break key.
  static KeyEvent Break() { return {Kind::kBreak, 0}; }
  // The same key as part of a paste.
  KeyEvent AsPasted() const {
    KeyEvent key = *this;
    key.pasted = true;
    return key;
  }
  bool operator==(const KeyEvent&) const = default;
};

// Character codes of the control keys: Ctrl with a letter gives 1 to 26, and a few keys of
// their own give the same codes (Backspace is Ctrl-H, Tab Ctrl-I, Enter Ctrl-M, Escape Ctrl-[).
enum ControlCode : uint8_t {
  kCtrlA = 1,
  kCtrlB = 2,
  kCtrlC = 3,
  kCtrlD = 4,
  kCtrlE = 5,
  kCtrlF = 6,
  kCtrlG = 7,
  kBackspace = 8,
  kTab = 9,
  kCtrlJ = 10,  // the line feed
  kCtrlK = 11,
  kCtrlL = 12,
  kEnter = 13,
  kCtrlN = 14,
  kCtrlO = 15,
  kCtrlP = 16,
  kCtrlQ = 17,
  kCtrlR = 18,
  kCtrlS = 19,
  kCtrlT = 20,
  kCtrlU = 21,
  kCtrlV = 22,
  kCtrlW = 23,
  kCtrlX = 24,
  kCtrlY = 25,
  kCtrlZ = 26,
  kEscape = 27,
  kCtrlBackslash = 28,
  kCtrlRightBracket = 29,
  kCtrlCaret = 30,
  kCtrlUnderscore = 31,
};

// Scan codes of the extended keys handled by name.
enum ScanCode : uint8_t {
  kScanCtrl2 = 3,
  kScanShiftTab = 15,
  kScanF1 = 59,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanCtrlLeft = 115,
  kScanCtrlRight = 116,
  kScanCtrlEnd = 117,
  kScanCtrlPgDn = 118,
  kScanCtrlHome = 119,
  kScanF11 = 133,
  kScanF12 = 134,
};

// Whether a key is dropped on reading as if never pressed: unrecognised scan codes and code 253.
bool IsDiscarded(const KeyEvent& key);

// The type-ahead queue; reads take the oldest key.
class KeyQueue {
 public:
  // Adds a key at the end.
  void Push(const KeyEvent& key) { keys_.push_back(key); }
  // Whether no key waits.
  bool Empty() const { return keys_.empty(); }
  // Removes and returns the oldest key; the queue must not be empty.
  KeyEvent Pop();
  // Removes the later bytes of the character just taken, as far as they wait.
  void DropContinuation();
  // Drops every waiting key.
  void Clear() { keys_.clear(); }

 private:
  std::deque<KeyEvent> keys_;
};

}  // namespace qx
