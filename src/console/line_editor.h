// The line editor of the line input: a buffer of up to 255 bytes with an edit cursor and
// an insert mode, shown in the screen model from the position where the line starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace qx {

// Edits one line on a screen; knows nothing of where keys come from. With UTF-8 keys, a
// character of several bytes is one unit for every key, and so is a character together with
// the zero-width characters (combining marks, variation selectors, joiners) that follow it:
// the edit cursor never stands inside one, and the line never holds a cut or invalid sequence.
class LineEditor {
 public:
  static constexpr int kMaxLength = 255;  // the longest line, in bytes

  // What a key did to the line.
  enum class Outcome { kContinue, kAccepted, kBreak };

  // Starts an empty line in overwrite mode at the screen's print position; utf8 says that
  // keys come from a UTF-8 terminal, whose characters arrive as a first byte and continuations.
  explicit LineEditor(Screen& screen, bool utf8 = false);

  // Handles one key, redrawing what changed: Ctrl-C and Break end the line (kBreak), Enter
  // accepts it, characters and the controls that are typed go into it (inserted or written
  // over), the editing keys (Backspace, Tab, Escape and Ctrl-U, Del, Ins and Ctrl-R, the
  // arrows, Home, End, Ctrl-End and the word moves, some also as Ctrl-B, E, F, K, N, \ and ])
  // edit it or move the cursor, Ctrl-J ends insert mode, Ctrl-T shows or hides the function-key
  // line, F1 to F12 do nothing and any other key beeps. With UTF-8 keys a character is typed
  // once its last byte has come; a byte that starts none, or a character broken off, beeps.
  Outcome Handle(const KeyEvent& key);

  // The line typed so far.
  const std::string& Line() const { return line_; }
  // The edit cursor, a byte offset from 0 to the line's length, always between characters.
  int EditCursor() const { return cursor_; }
  // Whether insert mode is on.
  bool Inserting() const { return insert_; }

 private:
  // Where a byte of the line is drawn: its stretch of 80 cells (0 for the first row of the
  // line) and its column there, 1 to 80; after the last byte, 81 is the pending wrap.
  struct Place {
    int stretch = 0;
    int column = 1;
  };

  void TakeByte(uint8_t code);
  bool Type(std::string_view bytes, int characters);
  void TypeOrBeep(std::string_view bytes, int characters);
  void Erase(int from, int to);
  void MoveCursor(int index);
  int Next(int index) const;
  int Previous(int index) const;
  int CharactersBefore(int index) const;
  std::vector<Place> LayOut() const;
  void Redraw();
  void DrawCell(int cell, uint8_t code);
  void PlaceCursor();
  void FollowScrolls();
  Outcome HandleCharacter(uint8_t code);
  void HandleExtended(uint8_t scan);
  int WordMove(uint8_t scan) const;

  Screen& screen_;
  bool utf8_;
  std::string line_;
  std::string partial_;  // the first bytes of a character whose continuations are to come
  int cursor_ = 0;
  bool insert_ = false;
  int startColumn_ = 1;       // the column of the line's first cell
  std::vector<int> rows_;     // the row of each 80-cell stretch of the line; 0 once scrolled away
  std::vector<Place> drawn_;  // where each byte, and the end, stand on the screen
  uint64_t seenScrolls_ = 0;
};

}  // namespace qx
