// What the display shows instead of the screen when the terminal is too small for it.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

namespace qx {

// The least terminal the dialogue is shown on: every column of the screen, and every row but
// the bottom line, which holds nothing but the function-key line.
inline constexpr int kLeastColumns = Screen::kColumns;
inline constexpr int kLeastRows = Screen::kRows - 1;

// Whether a terminal of rowCount rows and columnCount columns is too small for the dialogue.
inline bool TooSmall(int rowCount, int columnCount) {
  return rowCount < kLeastRows || columnCount < kLeastColumns;
}

// The lines that tell the user the size of a terminal of rowCount rows and columnCount columns
// and the size needed: each sentence from a line of its own, its words wrapped to at most
// columnCount characters; a word longer than a line is cut into pieces.
std::vector<std::string> SizeNotice(int rowCount, int columnCount);

}  // namespace qx
