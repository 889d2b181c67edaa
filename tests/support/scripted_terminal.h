// A fake terminal for the layers above the console: its keyboard types a script, batch by
// batch, and it records what the screen model showed at each wait for keys. Only the tests
// that link the console model include it.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace qx::test {

// Either typed characters or one key press, so that a case reads like what the user does.
using KeyStep = std::variant<const char*, KeyEvent>;

// The key presses of steps: every byte of a string is a character key.
inline std::vector<KeyEvent> KeyPresses(std::initializer_list<KeyStep> steps) {
  std::vector<KeyEvent> keys;
  for (const KeyStep& step : steps) {
    if (const char* const* text = std::get_if<const char*>(&step)) {
      for (const char* c = *text; *c != '\0'; ++c)
        keys.push_back(KeyEvent::Character(static_cast<uint8_t>(*c)));
    } else {
      keys.push_back(std::get<KeyEvent>(step));
    }
  }
  return keys;
}

// A terminal that delivers one scripted batch of keys per read and then reports the end of
// the input; it counts the presents and the bells, and keeps the rows and the cursor shape of
// the screen at every wait for keys. With no script it is a terminal that never has a key.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<std::vector<KeyEvent>> batches = {})
      : batches_(std::move(batches)) {}

  // A terminal whose keyboard types one line and Enter each time the console waits.
  static ScriptedTerminal TypingLines(const std::vector<std::string>& lines) {
    std::vector<std::vector<KeyEvent>> batches;
    for (const std::string& line : lines) {
      batches.push_back(KeyPresses({line.c_str(), KeyEvent::Character(13)}));
    }
    return ScriptedTerminal(std::move(batches));
  }

  void Present(Screen& screen) override {
    screen_ = &screen;
    ++presents_;
    beeps_ += screen.TakeBeeps();
  }

  bool ReadKeys(KeyQueue& queue, bool wait) override {
    if (wait) {
      std::vector<std::string> rows;
      for (int row = 1; row <= Screen::kRows; ++row)
        rows.push_back(screen_ != nullptr ? screen_->RowTrimmed(row) : std::string());
      snapshots_.push_back(std::move(rows));
      cursors_.push_back(screen_ != nullptr ? screen_->Cursor() : qx::CursorShape::kHidden);
    }
    // A waiting read passes over empty batches; one that does not wait takes one batch.
    while (next_ < batches_.size()) {
      const std::vector<KeyEvent>& batch = batches_[next_++];
      for (const KeyEvent& key : batch)
        queue.Push(key);
      if (!batch.empty() || !wait) return true;
    }
    return false;
  }

  // How often the screen was presented.
  int Presents() const { return presents_; }

  // How many bells the presented screens asked for.
  int Beeps() const { return beeps_; }

  // The screen rows (index 0 is row 1) at each wait for keys, in order.
  const std::vector<std::vector<std::string>>& Snapshots() const { return snapshots_; }

  // The cursor shape of the screen at each wait for keys, in order.
  const std::vector<qx::CursorShape>& Cursors() const { return cursors_; }

 private:
  std::vector<std::vector<KeyEvent>> batches_;
  size_t next_ = 0;
  Screen* screen_ = nullptr;
  int presents_ = 0;
  int beeps_ = 0;
  std::vector<std::vector<std::string>> snapshots_;
  std::vector<qx::CursorShape> cursors_;
};

}  // namespace qx::test
