#include "platform/interpreter_output.h"

#include <cstdint>

namespace qx {

// The interpreter's messages are shown as a console would show them.
void ShowOutput(Screen& screen, std::string_view bytes, bool& afterCr) {
  for (char c : bytes) {
    if (c == '\n') {
      if (!afterCr) screen.NewLine();
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    if (afterCr) {
      screen.NewLine();
    } else {
      screen.WriteChar(static_cast<uint8_t>(c));
    }
  }
}

}  // namespace qx
