/*
 * Hands a Console batches of key events from a ScriptedTerminal and checks what single-key reads,
 * polls and line inputs return, and what they do to the screen, the cursor shape and the bell.
 * Keys that one call leaves over stay queued for the next, so the order of the calls in a test
 * matters as much as the batches. A poll that gets an empty batch returns an empty string, while a
 * call that needs more input than the batches hold ends with kInputPastEndOfFile.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failure_of.h"
#include "support/scripted_terminal.h"

namespace qx {
namespace {

using test::KeyPresses;
using test::ScriptedTerminal;

const KeyEvent kF1 = KeyEvent::Extended(kScanF1);
const KeyEvent kUp = KeyEvent::Extended(kScanUp);
// The single-key tests expect this key and the next two to be discarded, so a wait goes on past
// them.
const KeyEvent kCtrlPgUp = KeyEvent::Extended(132);
const KeyEvent kAlt9 = KeyEvent::Extended(128);
const KeyEvent kCode253 = KeyEvent::Character(253);

// The keys of a paste of text: each byte pasted, those after a UTF-8 lead as its continuation.
std::vector<KeyEvent> Paste(const std::string& text) {
  std::vector<KeyEvent> keys;
  for (char c : text) {
    const uint8_t code = static_cast<uint8_t>(c);
    // A byte of the form 10xxxxxx counts as a continuation after a key of 0x80 or more: in E2 82
    // AC both 82 and AC do, but a lone 82 after "a" becomes a character key.
    const bool more = (code & 0xC0) == 0x80 && !keys.empty() && keys.back().code >= 0x80;
    KeyEvent key = more ? KeyEvent::Continuation(code) : KeyEvent::Character(code);
    keys.push_back(key.AsPasted());
  }
  return keys;
}

// keys and then more, as one batch.
std::vector<KeyEvent> Then(std::vector<KeyEvent> keys, const std::vector<KeyEvent>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// An extended key answers with one zero byte and no scan code, so Up and F1 look alike here.
// Ctrl-C is an ordinary answer, and the empty batch does not end the fifth wait.
TEST(ConsoleTest, SingleKeyResults) {
  ScriptedTerminal terminal({{KeyEvent::Character(13), KeyEvent::Character(3)},
                             {kUp},
                             {kCtrlPgUp, kAlt9, kCode253, kF1},
                             {},
                             {KeyEvent::Break()}});
  Console console(terminal);
  console.GetScreen().CursorPosition(4, 9);
  EXPECT_EQ(console.SingleKey(), "\r");
  EXPECT_EQ(console.SingleKey(), "\x03");
  EXPECT_EQ(console.SingleKey(), std::string(1, '\0'));
  EXPECT_EQ(console.SingleKey(), std::string(1, '\0'));  // discarded keys skipped, then F1
  EXPECT_EQ(console.SingleKey(), std::string(1, '\0'));  // the break key
  EXPECT_EQ(FailureOf([&] { console.SingleKey(); }), kInputPastEndOfFile);
  EXPECT_EQ(console.GetScreen().Row(), 4);
  EXPECT_EQ(console.GetScreen().Column(), 9);
  EXPECT_GE(terminal.Presents(), 4);
}

// The first byte is the answer and its continuations are dropped, so the rest of a euro sign
// cannot answer the question meant for "y" or "n".
TEST(ConsoleTest, OneCharacterOfSeveralBytesAnswersOneQuestion) {
  const std::vector<KeyEvent> euro = {KeyEvent::Character(0xE2), KeyEvent::Continuation(0x82),
                                      KeyEvent::Continuation(0xAC)};
  std::vector<KeyEvent> keys = euro;
  keys.push_back(KeyEvent::Character('y'));
  keys.insert(keys.end(), euro.begin(), euro.end());
  keys.push_back(KeyEvent::Character('n'));
  ScriptedTerminal terminal({keys, {}, euro, KeyPresses({"z\r"})});
  Console console(terminal);
  EXPECT_EQ(console.SingleKey(), "\xE2");
  EXPECT_EQ(console.SingleKey(), "y");
  EXPECT_EQ(console.KeyPoll(), "\xE2");
  EXPECT_EQ(console.KeyPoll(), "n");
  // A line input takes every byte.
  EXPECT_EQ(console.LineInput("", true), "\xE2\x82\xACz");
}

TEST(ConsoleTest, PastedKeysNeverAnswerAQuestionOfOneKey) {
  ScriptedTerminal terminal({Then(Paste("y\r\xC3\xA9"), KeyPresses({"n"})),
                             Paste("y\r"),
                             {},
                             Then(Paste("\r"), KeyPresses({"\r"}))});
  Console console(terminal);
  EXPECT_EQ(console.SingleKey(), "n");
  EXPECT_EQ(console.KeyPoll(), "");
  EXPECT_EQ(console.KeyPoll(), "");
  // Both Enters carry code 13, and the typed one answers. The empty queue checked next shows that
  // the pasted one was dropped, not left waiting.
  EXPECT_EQ(console.KeyPoll(), "\r");
  EXPECT_TRUE(console.Keys().Empty());
}

TEST(ConsoleTest, PasteGoesIntoTheLineOnly) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;  // Enter is typed after them
    std::string line;
    int bells;
  };
  // The line holds 255 bytes, so five more fit: "abcde" goes in and "f" beeps. The rest of that
  // paste is refused silently, but a typed "z" beeps again.
  const std::string full(250, 'x');
  // A pasted line end becomes one blank, also when it is CR and LF together, and a tab does too.
  // Other control bytes vanish, so Escape leaves its "[A" as text and a pasted Ctrl-C does not
  // break. Pasted text overwrites as typing does: "ab", Left, then "12" and a line end give "a12
  // ".
  const Case cases[] = {
      {"two lines", Paste("First line\nSecond line"), "First line Second line", 0},
      {"each line end one blank", Paste("a\r\nb\rc\nd\r\n"), "a b c d ", 0},
      {"a tab, control bytes, a character", Paste("a\tb\x01\x1b[A\x7f\b\x03\xC3\xA9"),
       "a b[A\xC3\xA9", 0},
      {"into a line being typed",
       Then(KeyPresses({"ab", KeyEvent::Extended(kScanLeft)}), Paste("12\r")), "a12 ", 0},
      {"past the line's length", Then(KeyPresses({full.c_str()}), Paste("abcdefgh\r\ni")),
       full + "abcde", 1},
      {"a key after the paste beeps again",
       Then(Then(KeyPresses({full.c_str()}), Paste("abcdefgh")), KeyPresses({"z"})), full + "abcde",
       2},
  };
  for (const Case& c : cases) {
    ScriptedTerminal terminal({Then(c.keys, KeyPresses({"\r"})), KeyPresses({"next\r"})});
    Console console(terminal);
    EXPECT_EQ(console.LineInput("", false), c.line) << c.name;
    EXPECT_EQ(console.LineInput("", false), "next") << c.name;  // no pasted key was left
    // Beeps reach the terminal with a present, so one is made before they are counted.
    console.Present();
    EXPECT_EQ(terminal.Beeps(), c.bells) << c.name;
  }
}

// Running out of input after discarded keys is a failure, not an empty answer.
TEST(ConsoleTest, EndOfInputAfterOnlyDiscardedKeys) {
  ScriptedTerminal terminal({{kCtrlPgUp, kCode253}});
  Console console(terminal);
  EXPECT_EQ(FailureOf([&] { console.SingleKey(); }), kInputPastEndOfFile);
}

TEST(ConsoleTest, KeyPollResults) {
  ScriptedTerminal terminal({{},
                             {kF1, KeyEvent::Character('a')},
                             {},
                             {KeyEvent::Break(), kCtrlPgUp},
                             {KeyEvent::Break(), kCode253, KeyEvent::Character('z')}});
  Console console(terminal);
  EXPECT_EQ(console.KeyPoll(), "");
  // The length is given because the string starts with a zero byte. Unlike SingleKey, a poll
  // returns the scan code as well.
  EXPECT_EQ(console.KeyPoll(), std::string("\0;", 2));  // F1: code 0 and scan code 59
  EXPECT_EQ(console.KeyPoll(), "a");                    // typed ahead
  EXPECT_EQ(console.KeyPoll(), "");                     // break and Ctrl-PgUp are dropped
  EXPECT_EQ(console.KeyPoll(), "z");
  EXPECT_EQ(FailureOf([&] { console.KeyPoll(); }), kInputPastEndOfFile);
}

TEST(ConsoleTest, KeyPollPresentsOnlyAChangedScreen) {
  ScriptedTerminal terminal({{}, {}, {}});
  Console console(terminal);
  console.KeyPoll();
  // Counted after the first poll, so that a present of the fresh screen does not matter.
  int presents = terminal.Presents();
  console.KeyPoll();
  EXPECT_EQ(terminal.Presents(), presents);
  console.GetScreen().WriteChar('x');
  console.KeyPoll();
  EXPECT_EQ(terminal.Presents(), presents + 1);
}

// The second argument decides where the position ends: with false it goes to the start of the next
// row, with true it stays behind the line.
TEST(ConsoleTest, LineInputPlacesTheLineAfterThePrompt) {
  ScriptedTerminal terminal(
      {KeyPresses({"hello\r"}), KeyPresses({"x", KeyEvent::Character(8), "\r"})});
  Console console(terminal);
  Screen& screen = console.GetScreen();
  EXPECT_EQ(console.LineInput("Comment: ", false), "hello");
  EXPECT_EQ(screen.RowTrimmed(1), "Comment: hello");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 1);
  EXPECT_EQ(console.LineInput("? ", true), "");
  EXPECT_EQ(screen.RowTrimmed(2), "?");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 3);
  EXPECT_EQ(screen.Cursor(), CursorShape::kHidden);
}

// The 80 dashes fill row 1, so the line starts on row 2, column 1, and two letters leave the
// position on column 3.
TEST(ConsoleTest, LineInputAfterAFullRowPrompt) {
  ScriptedTerminal terminal({KeyPresses({"ab\r"})});
  Console console(terminal);
  Screen& screen = console.GetScreen();
  EXPECT_EQ(console.LineInput(std::string(80, '-'), true), "ab");
  EXPECT_EQ(screen.RowTrimmed(2), "ab");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 3);
}

TEST(ConsoleTest, LineInputShowsTheCursorByModeOnlyWhileWaiting) {
  ScriptedTerminal terminal(
      {KeyPresses({"a"}), {KeyEvent::Extended(kScanIns)}, KeyPresses({"\r"})});
  Console console(terminal);
  console.LineInput("", true);
  // Three batches mean three waits. The size is asserted because the indexing below would
  // otherwise run past the end.
  ASSERT_EQ(terminal.Cursors().size(), 3u);
  EXPECT_EQ(terminal.Cursors()[0], CursorShape::kUnderline);
  EXPECT_EQ(terminal.Cursors()[1], CursorShape::kUnderline);
  EXPECT_EQ(terminal.Cursors()[2], CursorShape::kHalfBlock);
  EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
}

// Here, unlike in SingleKey, Ctrl-C ends the run just as the break key does, and "cd" and Enter
// typed after it are thrown away.
TEST(ConsoleTest, LineInputBreakEmptiesTheQueue) {
  for (KeyEvent stop : {KeyEvent::Character(3), KeyEvent::Break()}) {
    ScriptedTerminal terminal({KeyPresses({"ab", stop, "cd\r"})});
    Console console(terminal);
    EXPECT_EQ(FailureOf([&] { console.LineInput("", false); }), kBreak);
    EXPECT_TRUE(console.Keys().Empty());
    EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
  }
}

// Text without its Enter is not returned as a line, and the cursor is hidden on this way out too.
TEST(ConsoleTest, LineInputPastTheEndOfInput) {
  ScriptedTerminal terminal({KeyPresses({"abc"})});
  Console console(terminal);
  EXPECT_EQ(FailureOf([&] { console.LineInput("> ", false); }), kInputPastEndOfFile);
  EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
}

TEST(ConsoleTest, RefusedKeysRingTheBellAtTheNextPresent) {
  ScriptedTerminal terminal({KeyPresses({std::string(256, 'a').c_str()}), KeyPresses({"\r"})});
  Console console(terminal);
  EXPECT_EQ(console.LineInput("", false).size(), 255u);
  console.Present();
  EXPECT_EQ(terminal.Beeps(), 1);
}

}  // namespace
}  // namespace qx
