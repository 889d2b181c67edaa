// The 80 x 25 text screen as a model of cells: the print position with its pending-wrap
// column 81, the scrolling text window, the function-key line and the cursor state. It
// knows no terminal; a terminal backend copies it to the real display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/print_statement.h"

namespace qx {

// How the visible cursor is shown while a line input waits.
enum class CursorShape : uint8_t { kHidden, kUnderline, kHalfBlock };

// One character cell: a code 0 to 255 and a colour attribute.
struct Cell {
  uint8_t code = ' ';     // the character, shown through code page 437
  uint8_t attribute = 7;  // light grey on black
};

// The screen model; rows and columns count from 1.
class Screen : public PrintTarget {
 public:
  static constexpr int kRows = 25;       // rows of the screen
  static constexpr int kColumns = 80;    // columns of the screen
  static constexpr uint8_t kNormal = 7;  // the only attribute ever written

  // A blank screen, text window rows 1 to 24, the print position at (1, 1).
  Screen();

  // Writes one character code at the print position, or performs its control action.
  void WriteChar(uint8_t code);
  // Moves to column 1 of the next row, scrolling the text window at its bottom row.
  void NewLine();
  // Empties the text window (and refreshes row 25); the position goes to (top, 1).
  void PlainClear();
  // Empties rows 1 to 24 (and refreshes row 25); the position goes to (top, 1).
  void WholeClear();
  // The clear statement: no form is the plain clear, 0 the whole screen, 1 nothing, 2 the window.
  void Clear(std::optional<int> form, const CallSite& site = CallSite::current());
  // Sets the print position; an absent row or column keeps the current one.
  void CursorPosition(std::optional<int> row, std::optional<int> column,
                      const CallSite& site = CallSite::current());
  // Confines scrolling and clearing to rows top to bottom; the position goes to (top, 1).
  void SetTextWindow(int top, int bottom, const CallSite& site = CallSite::current());
  // Sets the print position without the checks of cursor position, for the line editor,
  // which keeps its line on the screen; column 81 is the pending wrap of that row.
  void MoveTo(int row, int column);
  // Asks the display to ring its bell once.
  void Beep();
  // Shows or hides the function-key line on row 25.
  void ToggleFunctionKeyLine();
  // Puts text (cut at 80 columns, blanks after it) on a row outside the text window, which
  // neither scrolling nor the plain clear touch; the print position stays where it is.
  void ShowOutsideWindow(int row, std::string_view text);

  // The print position's row, 1 to 25.
  int Row() const { return row_; }
  // The print position's column, 1 to 81.
  int Column() const { return column_; }
  // The first row of the text window.
  int Top() const { return top_; }
  // The last row of the text window.
  int Bottom() const { return bottom_; }
  // Whether row 25 shows the function-key line.
  bool FunctionKeyLineShown() const { return functionKeyLine_; }
  // The cell at a 1-based row and column.
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The bytes of one row, all 80 of them.
  std::string RowText(int row) const;
  // The bytes of one row without its trailing blanks: what tests compare.
  std::string RowTrimmed(int row) const;

  // The visible cursor's shape; kHidden except while a line input waits.
  CursorShape Cursor() const { return cursor_; }
  // Sets the visible cursor's shape.
  void SetCursor(CursorShape shape);
  // Bells asked for since the last call; the display rings them.
  int TakeBeeps();
  // How many times the text window has scrolled; the line editor follows its line by it.
  uint64_t Scrolls() const { return scrolls_; }
  // Grows with every change of cells, position or cursor, so a display can skip redraws.
  uint64_t Generation() const { return generation_; }

  // PrintTarget: the screen's width, column and character output.
  int Width() const override { return kColumns; }
  int PrintColumn() const override { return column_ - 1; }
  bool AppliesFitRule() const override { return true; }
  void WriteBytes(std::string_view bytes, const CallSite& site) override;
  void WriteLineEnd(const CallSite& site) override;

 private:
  void Put(uint8_t code);
  void CursorRight();
  void CursorLeft();
  void Scroll();
  void BlankRow(int row);
  void RefreshBottomLine();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = 24;
  bool functionKeyLine_ = false;
  CursorShape cursor_ = CursorShape::kHidden;
  int beeps_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace qx
