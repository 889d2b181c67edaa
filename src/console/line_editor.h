// The line editor of the line input: a buffer of up to 255 bytes with an edit cursor and
// an insert mode, shown in the screen model from the position where the line starts.
#pragma once

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace qx {

// Edits one line on a screen; knows nothing of where keys come from.
class LineEditor {
 public:
  static constexpr int kMaxLength = 255;  // the longest line

  // What a key did to the line.
  enum class Outcome { kContinue, kAccepted, kBreak };

  // Starts an empty line in overwrite mode at the screen's print position.
  explicit LineEditor(Screen& screen);

  // Handles one key, redrawing what changed: Ctrl-C and Break end the line (kBreak), Enter
  // accepts it, characters and the controls that are typed go into it (inserted or written
  // over), the editing keys (Backspace, Tab, Escape and Ctrl-U, Del, Ins and Ctrl-R, the
  // arrows, Home, End, Ctrl-End and the word moves, some also as Ctrl-B, E, F, K, N, \ and ])
  // edit it or move the cursor, Ctrl-J ends insert mode, Ctrl-T shows or hides the function-key
  // line, F1 to F12 do nothing and any other key beeps.
  Outcome Handle(const KeyEvent& key);

  // The line typed so far.
  const std::string& Line() const { return line_; }
  // The edit cursor, 0 to the line's length.
  int EditCursor() const { return cursor_; }
  // Whether insert mode is on.
  bool Inserting() const { return insert_; }

 private:
  void Type(const std::string& bytes);
  void Erase(int from, int count);
  void MoveCursor(int index);
  void Redraw(int from, int oldLength);
  void PlaceCursor();
  int StretchOf(int index) const;
  int ColumnOf(int index) const;
  void FollowScrolls();
  Outcome HandleCharacter(uint8_t code);
  void HandleExtended(uint8_t scan);

  Screen& screen_;
  std::string line_;
  int cursor_ = 0;
  bool insert_ = false;
  int startColumn_ = 1;    // the column of the line's first cell
  std::vector<int> rows_;  // the row of each 80-column stretch of the line; 0 once scrolled away
  uint64_t seenScrolls_ = 0;
};

}  // namespace qx
