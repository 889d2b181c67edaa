// Small helpers shared by the console tests: building key sequences, catching a run's
// ending and taking a snapshot of the screen model.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "base/run_ending.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace qx::testing {

// Either typed characters or one key press, so that a case reads like what the user does.
using KeyStep = std::variant<const char*, KeyEvent>;

// The key presses of a case: every byte of a string is a character key.
inline std::vector<KeyEvent> Keys(std::initializer_list<KeyStep> steps) {
  std::vector<KeyEvent> keys;
  for (const KeyStep& step : steps) {
    if (const char* const* text = std::get_if<const char*>(&step)) {
      for (const char* c = *text; *c != '\0'; ++c) {
        keys.push_back(KeyEvent::Character(static_cast<uint8_t>(*c)));
      }
    } else {
      keys.push_back(std::get<KeyEvent>(step));
    }
  }
  return keys;
}

// The failure number a call ends the run with, or -1 when it returns.
template <class Call>
int EndingOf(Call&& call) {
  try {
    call();
  } catch (const RunEnding& ending) {
    return ending.number;
  }
  return -1;
}

// Everything a failing operation must leave as it was.
inline std::string Snapshot(const Screen& screen) {
  std::string state;
  for (int row = 1; row <= Screen::kRows; ++row)
    state += screen.RowText(row);
  state += std::to_string(screen.Row()) + "," + std::to_string(screen.Column()) + "," +
           std::to_string(screen.Top()) + "," + std::to_string(screen.Bottom());
  return state;
}

}  // namespace qx::testing
