// What a paste types into a line input: its characters, each of its line ends (CR, LF or
// CR LF) and tabs as one blank, nothing of its other control bytes, and nothing more once a
// part of it did not fit the line, so that a long paste beeps once.
#pragma once

#include <optional>

#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"

namespace qx {

// Follows one line input's pastes, key by key.
class PasteFilter {
 public:
  // The key that a pasted key types, or nothing when it is dropped.
  std::optional<KeyEvent> Take(const KeyEvent& key);
  // Types a pasted key into the line of editor, which draws on screen.
  void Type(const KeyEvent& key, LineEditor& editor, Screen& screen);
  // Notes a key that was not pasted: the next pasted key begins another paste.
  void End();

 private:
  bool afterCarriageReturn_ = false;  // the last pasted byte was CR, so an LF after it goes
  bool full_ = false;                 // a part of this paste did not fit: the rest is dropped
};

}  // namespace qx
