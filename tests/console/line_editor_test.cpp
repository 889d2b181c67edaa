#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_test_support.h"

namespace qx {
namespace {

using testing::Keys;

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
  return KeyEvent::Character(static_cast<uint8_t>(letter & 0x1F));
}
const KeyEvent kBackspace = KeyEvent::Character(8);
const KeyEvent kTab = KeyEvent::Character(9);
const KeyEvent kEscape = KeyEvent::Character(27);

struct EditCase {
  const char* name;
  std::vector<KeyEvent> keys;
  std::string line;
  int cursor;
  bool insert;
  int beeps;
};

// Every case starts after the prompt "> " on row 1, so the line begins on column 3.
TEST(LineEditorTest, EditingKeys) {
  const std::string long255(255, 'a');
  const EditCase cases[] = {
      {"typing", Keys({"abc"}), "abc", 3, false, 0},
      {"overwrite", Keys({"abc", kLeft, kLeft, "x"}), "axc", 2, false, 0},
      {"overwrite extends at end", Keys({"ab", kLeft, "xyz"}), "axyz", 4, false, 0},
      {"insert", Keys({"abc", kLeft, kLeft, kIns, "x"}), "axbc", 2, true, 0},
      {"ctrl-r and home ends insert", Keys({"ab", Ctrl('R'), kHome, "x"}), "xb", 1, false, 0},
      {"typed control code", Keys({Ctrl('A'), Ctrl('Z')}), "\x01\x1A", 2, false, 0},
      {"backspace", Keys({"abc", kBackspace}), "ab", 2, false, 0},
      {"backspace at start", Keys({"abc", kHome, kBackspace}), "bc", 0, false, 0},
      {"backspace on empty line", Keys({kBackspace}), "", 0, false, 0},
      {"del", Keys({"abc", kHome, kDel}), "bc", 0, false, 0},
      {"del at end", Keys({"abc", kDel}), "abc", 3, false, 0},
      {"tab", Keys({"ab", kTab}), "ab      ", 8, false, 0},
      {"tab on a tab stop", Keys({"abcdefgh", kTab}), "abcdefgh        ", 16, false, 0},
      {"tab in insert mode", Keys({"abc", kHome, kIns, kTab}), "        abc", 8, true, 0},
      {"tab over text in overwrite", Keys({"abcdefghij", kHome, kTab}), "        ij", 8, false, 0},
      {"right moves", Keys({"ab", kHome, kRight}), "ab", 1, false, 0},
      {"right at end types a blank", Keys({"ab", kIns, kRight}), "ab ", 3, false, 0},
      {"ctrl-backslash", Keys({"ab", kHome, KeyEvent::Character(28)}), "ab", 1, false, 0},
      {"ctrl-bracket", Keys({"ab", kIns, KeyEvent::Character(29)}), "ab", 1, false, 0},
      {"left at start", Keys({kLeft}), "", 0, false, 0},
      {"home end", Keys({"abc", Ctrl('K'), kEnd}), "abc", 3, false, 0},
      {"ctrl-n", Keys({"abc", kHome, Ctrl('N')}), "abc", 3, false, 0},
      {"ctrl-left", Keys({"one two  three", kCtrlLeft}), "one two  three", 9, false, 0},
      {"ctrl-left twice", Keys({"one two  three", kCtrlLeft, Ctrl('B')}), "one two  three", 4,
       false, 0},
      {"ctrl-left to start", Keys({"  one", kCtrlLeft, kCtrlLeft}), "  one", 0, false, 0},
      {"ctrl-right", Keys({"one  two", kHome, kCtrlRight}), "one  two", 5, false, 0},
      {"ctrl-right to end", Keys({"one.. ", kHome, Ctrl('F'), Ctrl('F')}), "one.. ", 6, false, 0},
      {"ctrl-end", Keys({"abcdef", kHome, kRight, kRight, kCtrlEnd}), "ab", 2, false, 0},
      {"ctrl-e", Keys({"abcdef", kLeft, kIns, Ctrl('E')}), "abcde", 5, false, 0},
      {"escape", Keys({"abc", kIns, kEscape}), "", 0, false, 0},
      {"ctrl-u", Keys({"abc", Ctrl('U'), "d"}), "d", 1, false, 0},
      {"ctrl-j", Keys({"ab", kIns, Ctrl('J')}), "ab", 2, false, 0},
      {"function keys ignored", Keys({"ab", kIns, kF1, kF12}), "ab", 2, true, 0},
      {"refused keys beep",
       Keys({"ab", kIns, kUp, kShiftTab, kAltX, Ctrl('G'), Ctrl('L'), KeyEvent::Character(30),
             KeyEvent::Character(31)}),
       "ab", 2, true, 7},
      {"256 characters", Keys({long255.c_str(), "b"}), long255, 255, false, 1},
      {"insert at 255", Keys({long255.c_str(), kHome, kIns, "b"}), long255, 0, true, 1},
      {"overwrite at 255", Keys({long255.c_str(), kHome, "b"}), "b" + long255.substr(1), 1, false,
       0},
      {"right at 255", Keys({long255.c_str(), kRight}), long255, 255, false, 1},
      {"tab refused whole", Keys({std::string(250, 'a').c_str(), kTab}), std::string(250, 'a'), 250,
       false, 1},
  };
  for (const EditCase& c : cases) {
    Screen screen;
    screen.WriteChar('>');
    screen.WriteChar(' ');
    LineEditor editor(screen);
    for (const KeyEvent& key : c.keys)
      EXPECT_EQ(editor.Handle(key), LineEditor::Outcome::kContinue) << c.name;
    EXPECT_EQ(editor.Line(), c.line) << c.name;
    EXPECT_EQ(editor.EditCursor(), c.cursor) << c.name;
    EXPECT_EQ(editor.Inserting(), c.insert) << c.name;
    EXPECT_EQ(screen.TakeBeeps(), c.beeps) << c.name;
    // The screen shows the line after the prompt, and the position follows the edit cursor.
    std::string shown = screen.RowText(1).substr(2);
    for (int row = 2; row <= 4; ++row)
      shown += screen.RowText(row);
    EXPECT_EQ(shown.substr(0, c.line.size()), c.line) << c.name;
    EXPECT_EQ(shown.find_first_not_of(' ', c.line.size()), std::string::npos) << c.name;
    int offset = 2 + c.cursor;
    EXPECT_EQ(screen.Row(), offset / 80 + 1) << c.name;
    EXPECT_EQ(screen.Column(), offset % 80 + 1) << c.name;
  }
}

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
    for (const KeyEvent& key : Keys({"Boxes"}))
      editor.Handle(key);
    editor.Handle(kHome);
    EXPECT_EQ(editor.Handle(breakKey), LineEditor::Outcome::kBreak);
    EXPECT_EQ(screen.RowTrimmed(1), "Boxes");
    EXPECT_EQ(screen.Column(), 6);
  }
}

TEST(LineEditorTest, FullRowEndsInThePendingWrap) {
  Screen screen;
  LineEditor editor(screen);
  for (const KeyEvent& key : Keys({std::string(80, 'a').c_str()}))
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
  for (const KeyEvent& key : Keys({"abcdefghijklmnopqrst"}))
    editor.Handle(key);
  EXPECT_EQ(screen.RowTrimmed(1), "");  // "first" scrolled away
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + "> abcdefghi");
  EXPECT_EQ(screen.RowTrimmed(3), "jklmnopqrst");
  EXPECT_EQ(screen.Row(), 3);
  EXPECT_EQ(screen.Column(), 12);

  editor.Handle(kHome);
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 72);
  editor.Handle(kIns);
  editor.Handle(KeyEvent::Character('X'));
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + "> Xabcdefgh");
  EXPECT_EQ(screen.RowTrimmed(3), "ijklmnopqrst");

  editor.Handle(Ctrl('T'));
  EXPECT_TRUE(screen.FunctionKeyLineShown());
  EXPECT_EQ(screen.RowTrimmed(25).substr(0, 9), "1       2");
  EXPECT_EQ(editor.Line(), "Xabcdefghijklmnopqrst");

  editor.Handle(kEscape);
  EXPECT_EQ(screen.RowTrimmed(2), std::string(69, ' ') + ">");
  EXPECT_EQ(screen.RowTrimmed(3), "");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 72);
}

}  // namespace
}  // namespace qx
