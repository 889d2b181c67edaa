#include "console/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {

constexpr int kBottomLine = Screen::kRows;  // row 25, home of the function-key line

// Whether WriteChar acts on code rather than shows it.
bool IsControlCode(uint8_t code) {
  constexpr uint32_t kControlCodes = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 |
                                     1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;
  return code < 32 && (kControlCodes >> code & 1) != 0;
}

// Whether any of the length bytes at from is below 32, where every control code is: looked at
// eight bytes at a time, in a word whose bytes below 32 borrow into their top bits.
bool HoldsByteBelow32(const uint8_t* from, size_t length) {
  auto below = [from](size_t at) {
    uint64_t word;
    std::memcpy(&word, from + at, sizeof word);
    return (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
  };
  constexpr size_t kWord = sizeof(uint64_t);
  if (length < kWord) {
    bool found = false;
    for (size_t at = 0; at < length; ++at)
      found |= from[at] < 32;
    return found;
  }
  // The last word ends at the last byte, over bytes already looked at, not beyond it.
  uint64_t found = below(length - kWord);
  for (size_t at = 0; at + kWord <= length; at += kWord)
    found |= below(at);
  return found != 0;
}

// Puts count shown characters into the cells from cell on, in the normal attribute. A walk
// draws every folder's path on the status line, so sixteen cells go at once where the
// processor allows it.
void FillCells(Cell* cell, const uint8_t* data, size_t count) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0 && offsetof(Cell, attribute) == 1);
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i attribute = _mm_set1_epi8(static_cast<char>(Screen::kNormal));
  for (; at + 16 <= count; at += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at), _mm_unpacklo_epi8(codes, attribute));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at + 8),
                     _mm_unpackhi_epi8(codes, attribute));
  }
#endif
  for (; at < count; ++at)
    cell[at] = Cell{data[at], Screen::kNormal};
}

}  // namespace

Screen::Screen() = default;

void Screen::WriteChar(uint8_t code) {
  switch (code) {
    case 7:
      Beep();
      return;
    case 9:
      // At least one blank, then on to the next tab stop; from the pending wrap the first
      // blank wraps and the tab ends on column 9 of the next row.
      do {
        Put(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      NewLine();
      return;
    case 11:
      row_ = top_;
      column_ = 1;
      break;
    case 12:
      PlainClear();
      return;
    case 28:
      CursorRight();
      break;
    case 29:
      CursorLeft();
      break;
    case 30:
      if (top_ < row_ && row_ <= bottom_) --row_;
      break;
    case 31:
      if (top_ <= row_ && row_ < bottom_) ++row_;
      break;
    default:
      Put(code);
      return;
  }
  ++generation_;
}

void Screen::CursorRight() {
  // The pending wrap counts as column 80, where the visible cursor stands.
  if (column_ < kColumns) {
    ++column_;
  } else if (top_ <= row_ && row_ < bottom_) {
    ++row_;
    column_ = 1;
  } else {
    column_ = kColumns;
  }
}

void Screen::CursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (top_ < row_ && row_ <= bottom_) {
    --row_;
    column_ = kColumns;
  }
}

void Screen::Put(uint8_t code) {
  if (column_ > kColumns) NewLine();
  cells_[row_ - 1][column_ - 1] = Cell{code, kNormal};
  ++column_;
  ++generation_;
}

void Screen::NewLine() {
  column_ = 1;
  if (row_ == kBottomLine) {
    row_ = bottom_;
    Scroll();
  } else if (row_ == bottom_) {
    Scroll();
  } else {
    // Rows below the window advance too; they never scroll.
    ++row_;
  }
  ++generation_;
}

void Screen::Scroll() {
  for (int row = top_; row < bottom_; ++row)
    cells_[row - 1] = cells_[row];
  BlankRow(bottom_);
  ++scrolls_;
}

void Screen::BlankRow(int row) {
  cells_[row - 1].fill(Cell{' ', kNormal});
}

void Screen::RefreshBottomLine() {
  BlankRow(kBottomLine);
  if (!functionKeyLine_) return;
  for (int n = 1; n <= 10; ++n) {
    std::string digits = std::to_string(n);
    for (size_t i = 0; i < digits.size(); ++i) {
      cells_[kBottomLine - 1][8 * (n - 1) + i] = Cell{static_cast<uint8_t>(digits[i]), kNormal};
    }
  }
}

void Screen::PlainClear() {
  for (int row = top_; row <= bottom_; ++row)
    BlankRow(row);
  RefreshBottomLine();
  row_ = top_;
  column_ = 1;
  ++generation_;
}

void Screen::WholeClear() {
  for (int row = 1; row < kBottomLine; ++row)
    BlankRow(row);
  RefreshBottomLine();
  row_ = top_;
  column_ = 1;
  ++generation_;
}

void Screen::Clear(std::optional<int> form, const CallSite& site) {
  if (!form) {
    PlainClear();
    return;
  }
  switch (*form) {
    case 0:
      WholeClear();
      return;
    case 1:
      // The graphics area, which a text screen does not have.
      return;
    case 2:
      for (int row = top_; row <= bottom_; ++row)
        BlankRow(row);
      row_ = top_;
      column_ = 1;
      ++generation_;
      return;
    default:
      RaiseFailure(kIllegalFunctionCall, site);
  }
}

void Screen::CursorPosition(std::optional<int> row, std::optional<int> column,
                            const CallSite& site) {
  // Both are checked before either is applied, so a failure leaves the position as it was.
  bool rowValid =
      !row || (top_ <= *row && *row <= bottom_) || (*row == kBottomLine && !functionKeyLine_);
  bool columnValid = !column || (1 <= *column && *column <= kColumns);
  if (!rowValid || !columnValid) RaiseFailure(kIllegalFunctionCall, site);
  if (row) row_ = *row;
  if (column) column_ = *column;
  ++generation_;
}

void Screen::SetTextWindow(int top, int bottom, const CallSite& site) {
  int lowest = functionKeyLine_ ? kBottomLine - 1 : kBottomLine;
  if (top < 1 || top > bottom || bottom > lowest) RaiseFailure(kIllegalFunctionCall, site);
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
  ++generation_;
}

void Screen::MoveTo(int row, int column) {
  row_ = row;
  column_ = column;
  ++generation_;
}

void Screen::Beep() {
  ++beeps_;
  ++generation_;
}

void Screen::ToggleFunctionKeyLine() {
  functionKeyLine_ = !functionKeyLine_;
  RefreshBottomLine();
  ++generation_;
}

void Screen::ShowOutsideWindow(int row, std::string_view text) {
  // A row of the window would be moved by the dialogue's next scroll; row 25 belongs to the
  // function-key line.
  if (row < 1 || row >= kBottomLine || (top_ <= row && row <= bottom_)) return;
  std::array<Cell, kColumns>& cells = cells_[row - 1];
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = Cell{i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '}, kNormal};
  ++generation_;
}

void Screen::SetCursor(CursorShape shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  ++generation_;
}

int Screen::TakeBeeps() {
  int beeps = beeps_;
  beeps_ = 0;
  return beeps;
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (const Cell& cell : cells_[row - 1])
    text.push_back(static_cast<char>(cell.code));
  return text;
}

std::string Screen::RowTrimmed(int row) const {
  std::string text = RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Screen::WriteBytes(std::string_view bytes, const CallSite&) {
  // Shown characters, nearly all that is written, go into their row's cells a run at a time,
  // as WriteChar would put them one by one.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  while (at < bytes.size()) {
    if (IsControlCode(data[at])) {
      WriteChar(data[at]);
      ++at;
      continue;
    }
    if (column_ > kColumns) NewLine();
    // The run's end is found first, so that the cells are filled without the position being
    // read back after every byte: a run without any byte below 32 is whole at once.
    const size_t room = std::min(bytes.size() - at, static_cast<size_t>(kColumns + 1 - column_));
    size_t end = at + room;
    if (HoldsByteBelow32(data + at, room)) {
      end = at + 1;
      while (end < at + room && !IsControlCode(data[end]))
        ++end;
    }
    FillCells(&cells_[row_ - 1][column_ - 1], data + at, end - at);
    column_ += static_cast<int>(end - at);
    at = end;
    ++generation_;
  }
}

void Screen::WriteLineEnd(const CallSite&) {
  NewLine();
}

}  // namespace qx
