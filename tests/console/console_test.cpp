#include "console/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console_test_support.h"

namespace qx {
namespace {

using testing::EndingOf;
using testing::Keys;

// A host that delivers scripted batches of keys, one batch per read, and then reports the
// end of the input. It records the cursor shape the screen had at each blocking wait.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<std::vector<KeyEvent>> batches)
      : batches_(batches.begin(), batches.end()) {}

  void Present(Screen& screen) override {
    ++presents_;
    beeps_ += screen.TakeBeeps();
  }
  bool ReadKeys(KeyQueue& queue, bool wait) override {
    if (wait) cursors_.push_back(lastCursor_);
    while (!batches_.empty()) {
      std::vector<KeyEvent> batch = batches_.front();
      batches_.pop_front();
      for (const KeyEvent& key : batch)
        queue.Push(key);
      if (!batch.empty() || !wait) return true;
    }
    return false;
  }

  std::deque<std::vector<KeyEvent>> batches_;
  std::vector<CursorShape> cursors_;
  CursorShape lastCursor_ = CursorShape::kHidden;
  int presents_ = 0;
  int beeps_ = 0;
};

// Records the cursor shape while the screen is presented before a wait.
class CursorWatchingTerminal : public ScriptedTerminal {
 public:
  using ScriptedTerminal::ScriptedTerminal;
  void Present(Screen& screen) override {
    ScriptedTerminal::Present(screen);
    lastCursor_ = screen.Cursor();
  }
};

const KeyEvent kF1 = KeyEvent::Extended(kScanF1);
const KeyEvent kUp = KeyEvent::Extended(kScanUp);
const KeyEvent kCtrlPgUp = KeyEvent::Extended(132);
const KeyEvent kAlt9 = KeyEvent::Extended(128);
const KeyEvent kCode253 = KeyEvent::Character(253);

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
  EXPECT_EQ(EndingOf([&] { console.SingleKey(); }), kInputPastEndOfFile);
  EXPECT_EQ(console.GetScreen().Row(), 4);
  EXPECT_EQ(console.GetScreen().Column(), 9);
  EXPECT_GE(terminal.presents_, 4);
}

TEST(ConsoleTest, OneCharacterOfSeveralBytesAnswersOneQuestion) {
  const std::vector<KeyEvent> euro = {KeyEvent::Character(0xE2), KeyEvent::Continuation(0x82),
                                      KeyEvent::Continuation(0xAC)};
  std::vector<KeyEvent> keys = euro;
  keys.push_back(KeyEvent::Character('y'));
  keys.insert(keys.end(), euro.begin(), euro.end());
  keys.push_back(KeyEvent::Character('n'));
  ScriptedTerminal terminal({keys, {}, euro, Keys({"z\r"})});
  Console console(terminal);
  EXPECT_EQ(console.SingleKey(), "\xE2");
  EXPECT_EQ(console.SingleKey(), "y");
  EXPECT_EQ(console.KeyPoll(), "\xE2");
  EXPECT_EQ(console.KeyPoll(), "n");
  // A line input takes every byte.
  EXPECT_EQ(console.LineInput("", true), "\xE2\x82\xACz");
}

TEST(ConsoleTest, EndOfInputAfterOnlyDiscardedKeys) {
  ScriptedTerminal terminal({{kCtrlPgUp, kCode253}});
  Console console(terminal);
  EXPECT_EQ(EndingOf([&] { console.SingleKey(); }), kInputPastEndOfFile);
}

TEST(ConsoleTest, KeyPollResults) {
  ScriptedTerminal terminal({{},
                             {kF1, KeyEvent::Character('a')},
                             {},
                             {KeyEvent::Break(), kCtrlPgUp},
                             {KeyEvent::Break(), kCode253, KeyEvent::Character('z')}});
  Console console(terminal);
  EXPECT_EQ(console.KeyPoll(), "");
  EXPECT_EQ(console.KeyPoll(), std::string("\0;", 2));  // F1: code 0 and scan code 59
  EXPECT_EQ(console.KeyPoll(), "a");                    // typed ahead
  EXPECT_EQ(console.KeyPoll(), "");                     // break and Ctrl-PgUp are dropped
  EXPECT_EQ(console.KeyPoll(), "z");
  EXPECT_EQ(EndingOf([&] { console.KeyPoll(); }), kInputPastEndOfFile);
}

TEST(ConsoleTest, KeyPollPresentsOnlyAChangedScreen) {
  ScriptedTerminal terminal({{}, {}, {}});
  Console console(terminal);
  console.KeyPoll();
  int presents = terminal.presents_;
  console.KeyPoll();
  EXPECT_EQ(terminal.presents_, presents);
  console.GetScreen().WriteChar('x');
  console.KeyPoll();
  EXPECT_EQ(terminal.presents_, presents + 1);
}

TEST(ConsoleTest, LineInputPlacesTheLineAfterThePrompt) {
  ScriptedTerminal terminal({Keys({"hello\r"}), Keys({"x", KeyEvent::Character(8), "\r"})});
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

TEST(ConsoleTest, LineInputAfterAFullRowPrompt) {
  ScriptedTerminal terminal({Keys({"ab\r"})});
  Console console(terminal);
  Screen& screen = console.GetScreen();
  EXPECT_EQ(console.LineInput(std::string(80, '-'), true), "ab");
  EXPECT_EQ(screen.RowTrimmed(2), "ab");
  EXPECT_EQ(screen.Row(), 2);
  EXPECT_EQ(screen.Column(), 3);
}

TEST(ConsoleTest, LineInputShowsTheCursorByModeOnlyWhileWaiting) {
  CursorWatchingTerminal terminal({Keys({"a"}), {KeyEvent::Extended(kScanIns)}, Keys({"\r"})});
  Console console(terminal);
  console.LineInput("", true);
  ASSERT_EQ(terminal.cursors_.size(), 3u);
  EXPECT_EQ(terminal.cursors_[0], CursorShape::kUnderline);
  EXPECT_EQ(terminal.cursors_[1], CursorShape::kUnderline);
  EXPECT_EQ(terminal.cursors_[2], CursorShape::kHalfBlock);
  EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
}

TEST(ConsoleTest, LineInputBreakEmptiesTheQueue) {
  for (KeyEvent stop : {KeyEvent::Character(3), KeyEvent::Break()}) {
    ScriptedTerminal terminal({Keys({"ab", stop, "cd\r"})});
    Console console(terminal);
    EXPECT_EQ(EndingOf([&] { console.LineInput("", false); }), kBreak);
    EXPECT_TRUE(console.Keys().Empty());
    EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
  }
}

TEST(ConsoleTest, LineInputPastTheEndOfInput) {
  ScriptedTerminal terminal({Keys({"abc"})});
  Console console(terminal);
  EXPECT_EQ(EndingOf([&] { console.LineInput("> ", false); }), kInputPastEndOfFile);
  EXPECT_EQ(console.GetScreen().Cursor(), CursorShape::kHidden);
}

TEST(ConsoleTest, RefusedKeysRingTheBellAtTheNextPresent) {
  ScriptedTerminal terminal({Keys({std::string(256, 'a').c_str()}), Keys({"\r"})});
  Console console(terminal);
  EXPECT_EQ(console.LineInput("", false).size(), 255u);
  console.Present();
  EXPECT_EQ(terminal.beeps_, 1);
}

}  // namespace
}  // namespace qx
