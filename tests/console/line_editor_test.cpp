/*
 * Feeds key events one by one to a LineEditor drawing on a Screen, then compares the line, the
 * edit cursor, the insert mode, the beeps and the cells with what is expected. Two tables run the
 * same checks, one with single-byte keys and one with whole UTF-8 characters, which the editor
 * handles when its second constructor argument is true. Edit cursors count bytes from the start of
 * the line, not characters or display columns. The other tests follow one editor through row ends,
 * scrolling, Enter and break, where each step builds on the position the last one left.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/display_width.h"

#include "support/scripted_terminal.h"

namespace qx {
namespace {

using test::KeyPresses;

const KeyEvent kLeft = KeyEvent::Extended(kScanLeft);
const KeyEvent kRight = KeyEvent::Extended(kScanRight);
const KeyEvent kHome = KeyEvent::Extended(kScanHome);
const KeyEvent kEnd = KeyEvent::Extended(kScanEnd);
const KeyEvent kIns = KeyEvent::Extended(kScanIns);
const KeyEvent kDel = KeyEvent::Extended(kScanDel);
const KeyEvent kCtrlLeft = KeyEvent::Extended(kScanCtrlLeft);
const KeyEvent kCtrlRight = KeyEvent::Extended(kScanCtrlRight);
const KeyEvent kCtrlEnd = KeyEvent::Extended(kScanCtrlEnd);
const KeyEvent kF1 = KeyEvent::Extended(kScanF1);
const KeyEvent kF12 = KeyEvent::Extended(kScanF12);
const KeyEvent kUp = KeyEvent::Extended(kScanUp);
const KeyEvent kShiftTab = KeyEvent::Extended(kScanShiftTab);
const KeyEvent kAltX = KeyEvent::Extended(45);
KeyEvent Ctrl(char letter) {
  // Keeps the low five bits, which gives the control code of a letter: 'K' is 0x4B and becomes 11,
  // 'C' becomes 3.
  return KeyEvent::Character(static_cast<uint8_t>(letter & 0x1F));
}
const KeyEvent kBackspace = KeyEvent::Character(8);
const KeyEvent kTab = KeyEvent::Character(9);
const KeyEvent kEscape = KeyEvent::Character(27);

struct EditCase {
  const char* name;
  std::vector<KeyEvent> keys;
  std::string line;
  // The byte offset in the line, 0 being before its first byte; after a three-byte character it is
  // 3.
  int cursor;
  bool insert;
  // The beeps of the whole case; a refused key adds one and must leave the line as it was.
  int beeps;
};

// Every case starts after the prompt "> " on row 1, so the line begins on column 3.
TEST(LineEditorTest, EditingKeys) {
  const std::string long255(255, 'a');
  // Editing starts in overwrite mode. Ins turns insert on, and Home, Right, Ctrl-E, Escape and
  // Ctrl-J end it, while Tab, function keys and refused keys keep it. Backspace at the start
  // deletes the character under the cursor. Tab stops lie every eight characters from the start of
  // the line, not of the row: after "ab" it adds six blanks. From 250 it would need six more,
  // making 256, which is over the limit of 255, so the tab is refused whole with one beep.
  const EditCase cases[] = {
      {"typing", KeyPresses({"abc"}), "abc", 3, false, 0},
      {"overwrite", KeyPresses({"abc", kLeft, kLeft, "x"}), "axc", 2, false, 0},
      {"overwrite extends at end", KeyPresses({"ab", kLeft, "xyz"}), "axyz", 4, false, 0},
      {"insert", KeyPresses({"abc", kLeft, kLeft, kIns, "x"}), "axbc", 2, true, 0},
      {"ctrl-r and home ends insert", KeyPresses({"ab", Ctrl('R'), kHome, "x"}), "xb", 1, false, 0},
      {"typed control code", KeyPresses({Ctrl('A'), Ctrl('Z')}), "\x01\x1A", 2, false, 0},
      {"backspace", KeyPresses({"abc", kBackspace}), "ab", 2, false, 0},
      {"backspace at start", KeyPresses({"abc", kHome, kBackspace}), "bc", 0, false, 0},
      {"backspace on empty line", KeyPresses({kBackspace}), "", 0, false, 0},
      {"del", KeyPresses({"abc", kHome, kDel}), "bc", 0, false, 0},
      {"del at end", KeyPresses({"abc", kDel}), "abc", 3, false, 0},
      {"tab", KeyPresses({"ab", kTab}), "ab      ", 8, false, 0},
      {"tab on a tab stop", KeyPresses({"abcdefgh", kTab}), "abcdefgh        ", 16, false, 0},
      {"tab in insert mode", KeyPresses({"abc", kHome, kIns, kTab}), "        abc", 8, true, 0},
      {"tab over text in overwrite", KeyPresses({"abcdefghij", kHome, kTab}), "        ij", 8,
       false, 0},
      {"right moves", KeyPresses({"ab", kHome, kRight}), "ab", 1, false, 0},
      {"right at end types a blank", KeyPresses({"ab", kIns, kRight}), "ab ", 3, false, 0},
      {"ctrl-backslash", KeyPresses({"ab", kHome, KeyEvent::Character(28)}), "ab", 1, false, 0},
      {"ctrl-bracket", KeyPresses({"ab", kIns, KeyEvent::Character(29)}), "ab", 1, false, 0},
      {"left at start", KeyPresses({kLeft}), "", 0, false, 0},
      {"home end", KeyPresses({"abc", Ctrl('K'), kEnd}), "abc", 3, false, 0},
      {"ctrl-n", KeyPresses({"abc", kHome, Ctrl('N')}), "abc", 3, false, 0},
      {"ctrl-left", KeyPresses({"one two  three", kCtrlLeft}), "one two  three", 9, false, 0},
      {"ctrl-left twice", KeyPresses({"one two  three", kCtrlLeft, Ctrl('B')}), "one two  three", 4,
       false, 0},
      {"ctrl-left to start", KeyPresses({"  one", kCtrlLeft, kCtrlLeft}), "  one", 0, false, 0},
      {"ctrl-right", KeyPresses({"one  two", kHome, kCtrlRight}), "one  two", 5, false, 0},
      {"ctrl-right to end", KeyPresses({"one.. ", kHome, Ctrl('F'), Ctrl('F')}), "one.. ", 6, false,
       0},
      {"ctrl-end", KeyPresses({"abcdef", kHome, kRight, kRight, kCtrlEnd}), "ab", 2, false, 0},
      {"ctrl-e", KeyPresses({"abcdef", kLeft, kIns, Ctrl('E')}), "abcde", 5, false, 0},
      {"escape", KeyPresses({"abc", kIns, kEscape}), "", 0, false, 0},
      {"ctrl-u", KeyPresses({"abc", Ctrl('U'), "d"}), "d", 1, false, 0},
      {"ctrl-j", KeyPresses({"ab", kIns, Ctrl('J')}), "ab", 2, false, 0},
      {"function keys ignored", KeyPresses({"ab", kIns, kF1, kF12}), "ab", 2, true, 0},
      {"refused keys beep",
       KeyPresses({"ab", kIns, kUp, kShiftTab, kAltX, Ctrl('G'), Ctrl('L'), KeyEvent::Character(30),
                   KeyEvent::Character(31)}),
       "ab", 2, true, 7},
      {"256 characters", KeyPresses({long255.c_str(), "b"}), long255, 255, false, 1},
      {"insert at 255", KeyPresses({long255.c_str(), kHome, kIns, "b"}), long255, 0, true, 1},
      {"overwrite at 255", KeyPresses({long255.c_str(), kHome, "b"}), "b" + long255.substr(1), 1,
       false, 0},
      {"right at 255", KeyPresses({long255.c_str(), kRight}), long255, 255, false, 1},
      {"tab refused whole", KeyPresses({std::string(250, 'a').c_str(), kTab}),
       std::string(250, 'a'), 250, false, 1},
  };
  for (const EditCase& c : cases) {
    Screen screen;
    screen.WriteChar('>');
    screen.WriteChar(' ');
    // Made after the prompt is written, because the line begins at the position the screen has
    // now.
    LineEditor editor(screen);
    for (const KeyEvent& key : c.keys)
      EXPECT_EQ(editor.Handle(key), LineEditor::Outcome::kContinue) << c.name;
    EXPECT_EQ(editor.Line(), c.line) << c.name;
    EXPECT_EQ(editor.EditCursor(), c.cursor) << c.name;
    EXPECT_EQ(editor.Inserting(), c.insert) << c.name;
    EXPECT_EQ(screen.TakeBeeps(), c.beeps) << c.name;
    // The screen shows the line after the prompt, and the position follows the edit cursor.
    std::string shown = screen.RowText(1).substr(2);
    // Four rows are enough: the prompt and a full line take 2 + 255 = 257 cells, and three rows
    // hold 240.
    for (int row = 2; row <= 4; ++row)
      shown += screen.RowText(row);
    EXPECT_EQ(shown.substr(0, c.line.size()), c.line) << c.name;
    // After the line there may be nothing but blanks, so a shortened line must have had its old
    // cells cleared.
    EXPECT_EQ(shown.find_first_not_of(' ', c.line.size()), std::string::npos) << c.name;
    // A cursor of 255 gives offset 257, which is row 4, column 18. The formula does not fit a text
    // that ends exactly at a row's end, where the position is column 81 of that row; no case here
    // has such a cursor (78, 158 or 238).
    int offset = 2 + c.cursor;
    EXPECT_EQ(screen.Row(), offset / 80 + 1) << c.name;
    EXPECT_EQ(screen.Column(), offset % 80 + 1) << c.name;
  }
}

// The keys a UTF-8 terminal gives for text: each character's first byte, then its later
// bytes as continuations.
std::vector<KeyEvent> Utf8Keys(std::string_view text) {
  std::vector<KeyEvent> keys;
  for (size_t at = 0; at < text.size();) {
    // At least one byte is taken even if the decoder reports length 0, as otherwise the loop would
    // stay at the same byte for good.
    size_t length = std::max<size_t>(DecodeUtf8(text.substr(at)).length, 1);
    keys.push_back(KeyEvent::Character(static_cast<uint8_t>(text[at])));
    for (size_t i = 1; i < length; ++i)
      keys.push_back(KeyEvent::Continuation(static_cast<uint8_t>(text[at + i])));
    at += length;
  }
  return keys;
}

// Typed text or one key, as on a UTF-8 terminal.
using Utf8Step = std::variant<std::string, KeyEvent>;

std::vector<KeyEvent> Utf8Presses(std::initializer_list<Utf8Step> steps) {
  std::vector<KeyEvent> keys;
  for (const Utf8Step& step : steps) {
    if (const std::string* text = std::get_if<std::string>(&step)) {
      // Each text step is split on its own, so "e" and a combining mark given as two steps arrive
      // as separate characters that the editor has to join.
      std::vector<KeyEvent> typed = Utf8Keys(*text);
      keys.insert(keys.end(), typed.begin(), typed.end());
    } else {
      keys.push_back(std::get<KeyEvent>(step));
    }
  }
  return keys;
}

// On a UTF-8 terminal every key takes a character whole; a character with the zero-width
// characters after it (here U+0301, the combining acute) is one.
TEST(LineEditorTest, Utf8CharactersAreOneUnit) {
  const std::string e = "\u00e9";            // two bytes
  const std::string zh = "\u4e2d";           // three bytes, two columns
  const std::string acute = "e\u0301";       // e and a combining mark: three bytes
  const std::string heart = "\u2764\ufe0f";  // a character and a variation selector
  // The limit of 255 counts bytes: after 253 a two-byte character just fits, while after 254 a
  // three-byte one is refused whole, although one byte is free.
  const std::string a253(253, 'a');
  const std::string a254(254, 'a');
  // Cursors move by whole characters but are given in bytes: from the end of the three-, two- and
  // one-byte characters at 6, Left goes to 5 and then 3. Overtyping replaces one character
  // whatever the lengths, so the line may grow or shrink. Tab counts characters: two of them take
  // six blanks to reach eight, which is 2 + 3 + 6 = 11 bytes. Bytes that form no character are
  // dropped with one beep, and the "b" typed after a cut one is kept.
  const EditCase cases[] = {
      {"backspace over a character", Utf8Presses({"a" + e, kBackspace}), "a", 1, false, 0},
      {"backspace at start", Utf8Presses({e + "a", kHome, kBackspace}), "a", 0, false, 0},
      {"del", Utf8Presses({"a" + zh + "b", kHome, kRight, kDel}), "ab", 1, false, 0},
      {"left and right", Utf8Presses({zh + e + "x", kLeft, kLeft}), zh + e + "x", 3, false, 0},
      {"right over a character", Utf8Presses({zh + e, kHome, kRight}), zh + e, 3, false, 0},
      {"overtype inside is impossible", Utf8Presses({"a" + e + "b", kLeft, kLeft, "x"}), "axb", 2,
       false, 0},
      {"overtype with a longer character", Utf8Presses({"abc", kHome, zh}), zh + "bc", 3, false, 0},
      {"overtype a longer character", Utf8Presses({zh + "b", kHome, "x"}), "xb", 1, false, 0},
      {"insert", Utf8Presses({e + e, kLeft, kIns, zh}), e + zh + e, 5, true, 0},
      {"mark goes with its character", Utf8Presses({acute + "x", kLeft, kLeft}), acute + "x", 0,
       false, 0},
      {"backspace over a marked character", Utf8Presses({"a" + acute, kBackspace}), "a", 1, false,
       0},
      {"variation selector", Utf8Presses({heart + "!", kHome, kDel}), "!", 0, false, 0},
      {"overtype a marked character", Utf8Presses({acute + "b", kHome, "x"}), "xb", 1, false, 0},
      {"mark typed after its character", Utf8Presses({"e", "\u0301", kLeft}), acute, 0, false, 0},
      {"direction control stands apart", Utf8Presses({"a\u202e", kBackspace}), "a", 1, false, 0},
      {"tab counts characters", Utf8Presses({e + zh, KeyEvent::Character(9)}),
       e + zh + std::string(6, ' '), 11, false, 0},
      {"ctrl-left", Utf8Presses({"caf" + e + " bar", kCtrlLeft, kCtrlLeft}), "caf" + e + " bar", 0,
       false, 0},
      {"ctrl-right", Utf8Presses({e + e + " b", kHome, kCtrlRight}), e + e + " b", 5, false, 0},
      {"ctrl-end", Utf8Presses({"a" + zh + "b", kHome, kRight, Ctrl('E')}), "a", 1, false, 0},
      {"a character fits whole", Utf8Presses({a253, e}), a253 + e, 255, false, 0},
      {"a character not fitting is refused", Utf8Presses({a254, zh}), a254, 254, false, 1},
      {"overtype not fitting is refused", Utf8Presses({a254 + "b", kHome, e}), a254 + "b", 0, false,
       1},
      {"a byte that starts no character", Utf8Presses({"a", KeyEvent::Character(0xFF), "b"}), "ab",
       2, false, 1},
      {"a character cut off", Utf8Presses({"a", KeyEvent::Character(0xC3), "b"}), "ab", 2, false,
       1},
      {"a stray continuation", Utf8Presses({"a", KeyEvent::Continuation(0xA9)}), "a", 1, false, 1},
  };
  for (const EditCase& c : cases) {
    Screen screen;
    screen.WriteChar('>');
    screen.WriteChar(' ');
    LineEditor editor(screen, true);
    for (const KeyEvent& key : c.keys)
      EXPECT_EQ(editor.Handle(key), LineEditor::Outcome::kContinue) << c.name;
    EXPECT_EQ(editor.Line(), c.line) << c.name;
    // Holds after refused and cut sequences too, so no part of a character may get into the line.
    EXPECT_TRUE(IsValidUtf8(editor.Line())) << c.name;
    EXPECT_EQ(editor.EditCursor(), c.cursor) << c.name;
    EXPECT_EQ(editor.Inserting(), c.insert) << c.name;
    EXPECT_EQ(screen.TakeBeeps(), c.beeps) << c.name;
    std::string shown = screen.RowText(1).substr(2);
    for (int row = 2; row <= 4; ++row)
      shown += screen.RowText(row);
    EXPECT_EQ(shown.substr(0, c.line.size()), c.line) << c.name;
    EXPECT_EQ(shown.find_first_not_of(' ', c.line.size()), std::string::npos) << c.name;
    // Bytes are the right measure here because a cell holds one byte: a wide character of three
    // bytes takes three cells, though it shows as two columns.
    int offset = 2 + c.cursor;
    EXPECT_EQ(screen.Row(), offset / 80 + 1) << c.name;
    EXPECT_EQ(screen.Column(), offset % 80 + 1) << c.name;
  }
}

// Without UTF-8 keys every byte is a character of its own, as a single-byte terminal types it.
TEST(LineEditorTest, BytesAreCharactersWithoutUtf8) {
  Screen screen;
  LineEditor editor(screen);
  for (const KeyEvent& key : KeyPresses({"\xC3\xA9", kBackspace}))
    editor.Handle(key);
  // Backspace took the second byte alone. With UTF-8 keys the same two bytes would have gone
  // together.
  EXPECT_EQ(editor.Line(), "\xC3");
  EXPECT_EQ(screen.TakeBeeps(), 0);
}

// A character that would pass the end of a row starts the next one, the cell it leaves blank,
// so that no row shows part of a character.
TEST(LineEditorTest, NoRowEndsInsideACharacter) {
  const std::string e = "\u00e9";
  Screen screen;
  screen.WriteChar('>');
  screen.WriteChar(' ');
  LineEditor editor(screen, true);
  // The prompt takes 2 cells and this text 1 + 38 * 2 = 77, which leaves one free cell on the row,
  // too few for another two-byte character.
  std::string text = "a";
  for (int i = 0; i < 38; ++i)
    text += e;  // cells 4 to 79
  for (const KeyEvent& key : Utf8Presses({text, e}))
    editor.Handle(key);
  // The blank in cell 80 is filler on the screen and not part of the line.
  EXPECT_EQ(screen.RowText(1), "> " + text + " ");
  EXPECT_EQ(screen.RowTrimmed(2), e);
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 3);
  editor.Handle(kLeft);
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 1);
  // Left steps over the filler cell: from row 2, column 1 it lands on the character in cells 78
  // and 79.
  editor.Handle(kLeft);
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 78);
  // Taken out in front, the characters move up: the last one fits the first row again.
  editor.Handle(kHome);
  editor.Handle(kDel);
  EXPECT_EQ(screen.RowText(1), "> " + text.substr(1) + e);
  EXPECT_EQ(screen.RowTrimmed(2), "");
  editor.Handle(kEnd);
  EXPECT_EQ(screen.Row(), 1);
  // Without the "a" the row holds 2 + 76 + 2 = 80 cells. It is exactly full, so the end of the
  // line is column 81 of row 1, not the start of row 2.
  EXPECT_EQ(screen.Column(), 81);
}

// The editor reports Enter and break through the outcome and still takes keys afterwards, so
// stopping is up to its caller. Enter also ends insert mode.
TEST(LineEditorTest, EnterAndBreak) {
  Screen screen;
  LineEditor editor(screen);
  editor.Handle(kIns);
  EXPECT_EQ(editor.Handle(KeyEvent::Character(13)), LineEditor::Outcome::kAccepted);
  EXPECT_FALSE(editor.Inserting());
  EXPECT_EQ(editor.Handle(Ctrl('C')), LineEditor::Outcome::kBreak);
  EXPECT_EQ(editor.Handle(KeyEvent::Break()), LineEditor::Outcome::kBreak);
}

TEST(LineEditorTest, BreakLeavesThePositionAfterTheTypedText) {
  for (const KeyEvent& breakKey : {Ctrl('C'), KeyEvent::Break()}) {
    Screen screen;
    LineEditor editor(screen);
    for (const KeyEvent& key : KeyPresses({"Boxes"}))
      editor.Handle(key);
    // Moves the position to column 1, so that the check for column 6 shows that the break itself
    // put it behind the five letters. Output that follows then does not overwrite them.
    editor.Handle(kHome);
    EXPECT_EQ(editor.Handle(breakKey), LineEditor::Outcome::kBreak);
    EXPECT_EQ(screen.RowTrimmed(1), "Boxes");
    EXPECT_EQ(screen.Column(), 6);
  }
}

// Filling a row does not move to the next one yet: the position waits on column 81 until another
// character comes, and that one goes to row 2.
TEST(LineEditorTest, FullRowEndsInThePendingWrap) {
  Screen screen;
  LineEditor editor(screen);
  for (const KeyEvent& key : KeyPresses({std::string(80, 'a').c_str()}))
    editor.Handle(key);
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 81);
  editor.Handle(kLeft);
  EXPECT_EQ(screen.Column(), 80);
  editor.Handle(kEnd);
  editor.Handle(KeyEvent::Character('b'));
  EXPECT_EQ(screen.RowTrimmed(2), "b");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 2);
  // Deleting the only character on row 2 goes back to the waiting position on row 1, not to column
  // 1 of row 2.
  editor.Handle(kBackspace);
  EXPECT_EQ(screen.RowTrimmed(2), "");
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 81);
}

TEST(LineEditorTest, LineFollowsTheScrollingWindow) {
  Screen screen;
  screen.SetTextWindow(1, 3);
  screen.CursorPosition(1, 1);
  for (char c : std::string("first"))
    screen.WriteChar(static_cast<uint8_t>(c));
  screen.CursorPosition(3, 70);
  screen.WriteChar('>');
  screen.WriteChar(' ');
  LineEditor editor(screen);  // the line starts on column 72 of the window's bottom row
  // Cells 72 to 80 take nine of the 20 letters and the other eleven go on to a new row. As the
  // window ends at row 3, this scrolls it up by one, and the start of the line moves from row 3 to
  // row 2.
  for (const KeyEvent& key : KeyPresses({"abcdefghijklmnopqrst"}))
    editor.Handle(key);
  EXPECT_EQ(screen.RowTrimmed(1), "");  // "first" scrolled away
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + "> abcdefghi");
  EXPECT_EQ(screen.RowTrimmed(3), "jklmnopqrst");
  EXPECT_EQ(screen.Row(), 3);
  EXPECT_EQ(screen.Column(), 12);

  // Home has to find the start where the scroll has put it; the row it had when the editor was
  // made would be wrong now.
  editor.Handle(kHome);
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 72);
  editor.Handle(kIns);
  // The inserted letter pushes "i" over the row end, so both rows are drawn again.
  editor.Handle(KeyEvent::Character('X'));
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + "> Xabcdefgh");
  EXPECT_EQ(screen.RowTrimmed(3), "ijklmnopqrst");

  // Ctrl-T shows the function key line on row 25, outside the window, and leaves the line alone.
  editor.Handle(Ctrl('T'));
  EXPECT_TRUE(screen.FunctionKeyLineShown());
  EXPECT_EQ(screen.RowTrimmed(25).substr(0, 9), "1       2");
  EXPECT_EQ(editor.Line(), "Xabcdefghijklmnopqrst");

  // Escape clears the cells of the line on both rows but keeps the prompt. The window does not
  // scroll back, so the empty line still starts on row 2, column 72.
  editor.Handle(kEscape);
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + ">");
  EXPECT_EQ(screen.RowTrimmed(3), "");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 72);
}

}  // namespace
}  // namespace qx
