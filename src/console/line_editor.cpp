#include "console/line_editor.h"

#include <algorithm>

#include "base/display_width.h"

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

// The bytes of the code point at the start of text: its UTF-8 sequence, or one byte.
int CodePointLength(std::string_view text, bool utf8) {
  return utf8 ? static_cast<int>(std::max<size_t>(DecodeUtf8(text).length, 1)) : 1;
}

// Whether text starts with a character that takes no column of its own and is shown with the
// one before it; the direction controls are shown apart.
bool StartsZeroWidth(std::string_view text) {
  Utf8Sequence sequence = DecodeUtf8(text);
  return sequence.length > 0 && CharacterWidth(sequence.character) == 0 &&
         !IsDirectionControl(sequence.character);
}

}  // namespace

LineEditor::LineEditor(Screen& screen, bool utf8) : screen_(screen), utf8_(utf8) {
  // A prompt that ended in the pending wrap puts the line on the next row.
  if (screen_.Column() > Screen::kColumns) screen_.NewLine();
  startColumn_ = screen_.Column();
  rows_.push_back(screen_.Row());
  seenScrolls_ = screen_.Scrolls();
  drawn_ = LayOut();
}

LineEditor::Outcome LineEditor::Handle(const KeyEvent& key) {
  if (key.kind == KeyEvent::Kind::kCharacter && (key.continuation || (utf8_ && key.code >= 0x80))) {
    if (!utf8_) return HandleCharacter(key.code);
    if (!key.continuation && !partial_.empty()) {
      partial_.clear();  // cut off by the first byte of another character
      screen_.Beep();
    }
    TakeByte(key.code);
    return Outcome::kContinue;
  }
  if (!partial_.empty()) {
    // A character whose later bytes never came: none of it goes into the line.
    partial_.clear();
    screen_.Beep();
  }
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

void LineEditor::TakeByte(uint8_t code) {
  partial_.push_back(static_cast<char>(code));
  Utf8Sequence sequence = DecodeUtf8(partial_);
  if (sequence.cut) return;  // its continuations are still to come
  std::string character;
  character.swap(partial_);
  // A byte that starts no sequence, or one that breaks it off, would be a cut character.
  if (sequence.length != character.size()) {
    screen_.Beep();
    return;
  }
  TypeOrBeep(character, 1);
}

LineEditor::Outcome LineEditor::HandleCharacter(uint8_t code) {
  if (code >= 32 || IsTypedControl(code)) {
    TypeOrBeep(std::string(1, static_cast<char>(code)), 1);
    return Outcome::kContinue;
  }
  switch (code) {
    case kEnter:
      insert_ = false;
      return Outcome::kAccepted;
    case kBackspace:
      if (cursor_ > 0) {
        int end = cursor_;
        cursor_ = Previous(cursor_);
        Erase(cursor_, end);
      } else if (!line_.empty()) {
        Erase(0, Next(0));
      }
      return Outcome::kContinue;
    case kTab: {
      int blanks = 8 - CharactersBefore(cursor_) % 8;
      TypeOrBeep(std::string(static_cast<size_t>(blanks), ' '), blanks);
      return Outcome::kContinue;
    }
    case kCtrlR:
      insert_ = !insert_;
      return Outcome::kContinue;
    case kCtrlT:
      screen_.ToggleFunctionKeyLine();
      // The line may stand on row 25 itself; drawing it again keeps it whole there.
      Redraw();
      PlaceCursor();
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
      if (cursor_ < length) Erase(cursor_, Next(cursor_));
      return;
    case kScanIns:
      insert_ = !insert_;
      return;
    case kScanRight:
      insert_ = false;
      // At the end of the line the cursor can only move on by typing a blank.
      if (cursor_ < length) {
        MoveCursor(Next(cursor_));
      } else {
        TypeOrBeep(" ", 1);
      }
      return;
    case kScanCtrlEnd:
      insert_ = false;
      Erase(cursor_, length);
      return;
    case kScanLeft:
      insert_ = false;
      MoveCursor(cursor_ > 0 ? Previous(cursor_) : 0);
      return;
    case kScanHome:
      insert_ = false;
      MoveCursor(0);
      return;
    case kScanEnd:
      insert_ = false;
      MoveCursor(length);
      return;
    case kScanCtrlLeft:
    case kScanCtrlRight:
      insert_ = false;
      MoveCursor(WordMove(scan));
      return;
    default:
      screen_.Beep();
      return;
  }
}

int LineEditor::WordMove(uint8_t scan) const {
  const int length = static_cast<int>(line_.size());
  int target = cursor_;
  if (scan == kScanCtrlLeft) {
    while (target > 0 && !IsWordByte(line_[static_cast<size_t>(Previous(target))]))
      target = Previous(target);
    while (target > 0 && IsWordByte(line_[static_cast<size_t>(Previous(target))]))
      target = Previous(target);
  } else {
    while (target < length && IsWordByte(line_[static_cast<size_t>(target)]))
      target = Next(target);
    while (target < length && !IsWordByte(line_[static_cast<size_t>(target)]))
      target = Next(target);
  }
  return target;
}

int LineEditor::Next(int index) const {
  const std::string_view text = line_;
  size_t at = static_cast<size_t>(index);
  at += static_cast<size_t>(CodePointLength(text.substr(at), utf8_));
  // The zero-width characters after a character are shown in its cell and go with it.
  while (utf8_ && at < text.size() && StartsZeroWidth(text.substr(at)))
    at += static_cast<size_t>(CodePointLength(text.substr(at), true));
  return static_cast<int>(at);
}

int LineEditor::Previous(int index) const {
  int previous = 0;
  for (int at = 0; at < index; at = Next(at))
    previous = at;
  return previous;
}

int LineEditor::CharactersBefore(int index) const {
  int count = 0;
  for (int at = 0; at < index; at = Next(at))
    ++count;
  return count;
}

bool LineEditor::Type(std::string_view bytes, int characters) {
  const int length = static_cast<int>(line_.size());
  // In overwrite mode each typed character takes the place of one under the cursor, whatever
  // bytes that one has.
  int replaced = cursor_;
  for (int n = insert_ ? 0 : characters; n > 0 && replaced < length; --n)
    replaced = Next(replaced);
  const int newLength = length - (replaced - cursor_) + static_cast<int>(bytes.size());
  if (newLength > kMaxLength) return false;
  line_.replace(static_cast<size_t>(cursor_), static_cast<size_t>(replaced - cursor_), bytes);
  // Typed before a zero-width character that starts the line, a character takes it along.
  int end = cursor_ + static_cast<int>(bytes.size());
  for (cursor_ = 0; cursor_ < end;)
    cursor_ = Next(cursor_);
  Redraw();
  PlaceCursor();
  return true;
}

void LineEditor::TypeOrBeep(std::string_view bytes, int characters) {
  // What does not fit whole is refused whole, so no character is ever cut.
  if (!Type(bytes, characters)) screen_.Beep();
}

void LineEditor::Erase(int from, int to) {
  if (to > from) {
    line_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    Redraw();
  }
  PlaceCursor();
}

void LineEditor::MoveCursor(int index) {
  cursor_ = index;
  PlaceCursor();
}

std::vector<LineEditor::Place> LineEditor::LayOut() const {
  const int length = static_cast<int>(line_.size());
  std::vector<Place> places;
  places.reserve(line_.size() + 1);
  Place place{0, startColumn_};
  for (int at = 0; at < length;) {
    const int end = utf8_ ? Next(at) : at + 1;
    // A character that does not fit whole into the rest of its row starts the next one, so
    // that no row of the terminal ends inside a character.
    if (place.column + (end - at) - 1 > Screen::kColumns && end - at <= Screen::kColumns) {
      place = Place{place.stretch + 1, 1};
    }
    for (; at < end; ++at) {
      if (place.column > Screen::kColumns) place = Place{place.stretch + 1, 1};
      places.push_back(place);
      ++place.column;
    }
  }
  places.push_back(place);  // the end of the line, on column 81 after a full row
  return places;
}

void LineEditor::Redraw() {
  const auto cellOf = [](const Place& place) {
    return place.stretch * Screen::kColumns + place.column - 1;
  };
  std::vector<Place> places = LayOut();
  int next = cellOf(places.front());
  for (size_t i = 0; i < line_.size(); ++i) {
    const int cell = cellOf(places[i]);
    // The cells left at a row's end before a character that did not fit there are blank.
    for (; next < cell; ++next)
      DrawCell(next, ' ');
    DrawCell(cell, static_cast<uint8_t>(line_[i]));
    next = cell + 1;
  }
  // Cells the line no longer covers are blanked.
  for (const int oldEnd = cellOf(drawn_.back()); next < oldEnd; ++next)
    DrawCell(next, ' ');
  drawn_ = std::move(places);
}

void LineEditor::DrawCell(int cell, uint8_t code) {
  const size_t stretch = static_cast<size_t>(cell / Screen::kColumns);
  const int column = cell % Screen::kColumns + 1;
  if (stretch < rows_.size()) {
    if (rows_[stretch] == 0) return;  // scrolled out of the text window
    screen_.MoveTo(rows_[stretch], column);
    screen_.WriteChar(code);
    return;
  }
  // A stretch the line has not reached before opens the way writing does: from the
  // pending wrap of the previous stretch, scrolling the text window where needed.
  const int previous = rows_[stretch - 1];
  screen_.MoveTo(previous == 0 ? screen_.Top() : previous, Screen::kColumns + 1);
  screen_.WriteChar(code);
  FollowScrolls();
  rows_.push_back(screen_.Row());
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
  // After the last character in column 80 the position is the pending wrap of that row,
  // as after writing the line, so that a new line does not leave an empty row.
  const Place& place = drawn_[static_cast<size_t>(cursor_)];
  const size_t stretch = std::min(static_cast<size_t>(place.stretch), rows_.size() - 1);
  const int row = rows_[stretch] == 0 ? screen_.Top() : rows_[stretch];
  screen_.MoveTo(row, place.column);
}

}  // namespace qx
