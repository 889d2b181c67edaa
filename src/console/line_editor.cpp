#include "console/line_editor.h"

#include <algorithm>

namespace qx {

namespace {

// A word is a run of ASCII letters and digits; every other byte separates words.
bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The control codes that are typed into the line like printable characters.
bool IsTypedControl(uint8_t code) {
  switch (code) {
    case kCtrlA:
    case kCtrlD:
    case kCtrlO:
    case kCtrlP:
    case kCtrlQ:
    case kCtrlS:
    case kCtrlV:
    case kCtrlW:
    case kCtrlX:
    case kCtrlY:
    case kCtrlZ:
      return true;
    default:
      return false;
  }
}

}  // namespace

LineEditor::LineEditor(Screen& screen) : screen_(screen) {
  // A prompt that ended in the pending wrap puts the line on the next row.
  if (screen_.Column() > Screen::kColumns) screen_.NewLine();
  startColumn_ = screen_.Column();
  rows_.push_back(screen_.Row());
  seenScrolls_ = screen_.Scrolls();
}

LineEditor::Outcome LineEditor::Handle(const KeyEvent& key) {
  const bool isBreak = key.kind == KeyEvent::Kind::kBreak ||
                       (key.kind == KeyEvent::Kind::kCharacter && key.code == kCtrlC);
  if (isBreak) {
    // The break report follows the typed text, wherever the edit cursor stood.
    MoveCursor(static_cast<int>(line_.size()));
    return Outcome::kBreak;
  }
  if (key.kind == KeyEvent::Kind::kExtended) {
    HandleExtended(key.code);
    return Outcome::kContinue;
  }
  return HandleCharacter(key.code);
}

LineEditor::Outcome LineEditor::HandleCharacter(uint8_t code) {
  if (code >= 32 || IsTypedControl(code)) {
    Type(std::string(1, static_cast<char>(code)));
    return Outcome::kContinue;
  }
  switch (code) {
    case kEnter:
      insert_ = false;
      return Outcome::kAccepted;
    case kBackspace:
      if (cursor_ > 0) {
        --cursor_;
        Erase(cursor_, 1);
      } else if (!line_.empty()) {
        Erase(0, 1);
      }
      return Outcome::kContinue;
    case kTab:
      Type(std::string(8 - cursor_ % 8, ' '));
      return Outcome::kContinue;
    case kCtrlR:
      insert_ = !insert_;
      return Outcome::kContinue;
    case kCtrlT:
      screen_.ToggleFunctionKeyLine();
      // The line may stand on row 25 itself; drawing it again keeps it whole there.
      Redraw(0, static_cast<int>(line_.size()));
      return Outcome::kContinue;
    case kCtrlB:
      HandleExtended(kScanCtrlLeft);
      return Outcome::kContinue;
    case kCtrlE:
      HandleExtended(kScanCtrlEnd);
      return Outcome::kContinue;
    case kCtrlF:
      HandleExtended(kScanCtrlRight);
      return Outcome::kContinue;
    case kCtrlJ:
      insert_ = false;
      return Outcome::kContinue;
    case kCtrlK:
      HandleExtended(kScanHome);
      return Outcome::kContinue;
    case kCtrlN:
      HandleExtended(kScanEnd);
      return Outcome::kContinue;
    case kCtrlU:
    case kEscape:
      insert_ = false;
      cursor_ = 0;
      Erase(0, static_cast<int>(line_.size()));
      return Outcome::kContinue;
    case kCtrlBackslash:
      HandleExtended(kScanRight);
      return Outcome::kContinue;
    case kCtrlRightBracket:
      HandleExtended(kScanLeft);
      return Outcome::kContinue;
    default:
      // Ctrl-G, Ctrl-L, Ctrl-^ and Ctrl-_ have no editing meaning.
      screen_.Beep();
      return Outcome::kContinue;
  }
}

void LineEditor::HandleExtended(uint8_t scan) {
  int length = static_cast<int>(line_.size());
  if ((scan >= kScanF1 && scan <= kScanF10) || scan == kScanF11 || scan == kScanF12) return;
  switch (scan) {
    case kScanDel:
      if (cursor_ < length) Erase(cursor_, 1);
      return;
    case kScanIns:
      insert_ = !insert_;
      return;
    case kScanRight:
      insert_ = false;
      // At the end of the line the cursor can only move on by typing a blank.
      if (cursor_ < length) {
        MoveCursor(cursor_ + 1);
      } else {
        Type(" ");
      }
      return;
    case kScanCtrlEnd:
      insert_ = false;
      Erase(cursor_, length - cursor_);
      return;
    default:
      break;
  }
  int target = cursor_;
  switch (scan) {
    case kScanLeft:
      target = std::max(cursor_ - 1, 0);
      break;
    case kScanHome:
      target = 0;
      break;
    case kScanEnd:
      target = length;
      break;
    case kScanCtrlLeft:
      while (target > 0 && !IsWordByte(line_[target - 1]))
        --target;
      while (target > 0 && IsWordByte(line_[target - 1]))
        --target;
      break;
    case kScanCtrlRight:
      while (target < length && IsWordByte(line_[target]))
        ++target;
      while (target < length && !IsWordByte(line_[target]))
        ++target;
      break;
    default:
      screen_.Beep();
      return;
  }
  insert_ = false;
  MoveCursor(target);
}

void LineEditor::Type(const std::string& bytes) {
  int length = static_cast<int>(line_.size());
  int count = static_cast<int>(bytes.size());
  int newLength = insert_ ? length + count : std::max(length, cursor_ + count);
  if (newLength > kMaxLength) {
    screen_.Beep();
    return;
  }
  if (insert_) {
    line_.insert(static_cast<size_t>(cursor_), bytes);
  } else {
    line_.replace(static_cast<size_t>(cursor_),
                  static_cast<size_t>(std::min(count, length - cursor_)), bytes);
  }
  int from = cursor_;
  cursor_ += count;
  Redraw(from, length);
  PlaceCursor();
}

void LineEditor::Erase(int from, int count) {
  if (count <= 0) {
    PlaceCursor();
    return;
  }
  int length = static_cast<int>(line_.size());
  line_.erase(static_cast<size_t>(from), static_cast<size_t>(count));
  Redraw(from, length);
  PlaceCursor();
}

void LineEditor::MoveCursor(int index) {
  cursor_ = index;
  PlaceCursor();
}

int LineEditor::StretchOf(int index) const {
  return (startColumn_ - 1 + index) / Screen::kColumns;
}

int LineEditor::ColumnOf(int index) const {
  return (startColumn_ - 1 + index) % Screen::kColumns + 1;
}

void LineEditor::Redraw(int from, int oldLength) {
  int length = static_cast<int>(line_.size());
  int end = std::max(length, oldLength);
  for (int index = from; index < end; ++index) {
    // Cells the line no longer covers are blanked.
    uint8_t code = index < length ? static_cast<uint8_t>(line_[index]) : ' ';
    size_t stretch = static_cast<size_t>(StretchOf(index));
    if (stretch < rows_.size()) {
      if (rows_[stretch] == 0) continue;  // scrolled out of the text window
      screen_.MoveTo(rows_[stretch], ColumnOf(index));
      screen_.WriteChar(code);
      continue;
    }
    // A stretch the line has not reached before opens the way writing does: from the
    // pending wrap of the previous stretch, scrolling the text window where needed.
    int previous = rows_[stretch - 1];
    screen_.MoveTo(previous == 0 ? screen_.Top() : previous, Screen::kColumns + 1);
    screen_.WriteChar(code);
    FollowScrolls();
    rows_.push_back(screen_.Row());
  }
}

void LineEditor::FollowScrolls() {
  // Each scroll moves the rows of the text window up by one and loses its top row.
  for (; seenScrolls_ < screen_.Scrolls(); ++seenScrolls_) {
    for (int& row : rows_) {
      if (row < screen_.Top() || row > screen_.Bottom()) continue;
      row = row == screen_.Top() ? 0 : row - 1;
    }
  }
}

void LineEditor::PlaceCursor() {
  int length = static_cast<int>(line_.size());
  size_t stretch = static_cast<size_t>(StretchOf(cursor_));
  int column = ColumnOf(cursor_);
  // After the last character in column 80 the position is the pending wrap of that row,
  // as after writing the line, so that a new line does not leave an empty row.
  if (cursor_ > 0 && cursor_ == length && column == 1) {
    --stretch;
    column = Screen::kColumns + 1;
  }
  stretch = std::min(stretch, rows_.size() - 1);
  int row = rows_[stretch] == 0 ? screen_.Top() : rows_[stretch];
  screen_.MoveTo(row, column);
}

}  // namespace qx
