#include "console/print_statement.h"

#include <algorithm>
#include <string>

#include "base/display_width.h"
#include "base/text.h"

namespace qx {

PrintStatement::PrintStatement(PrintTarget& target, const CallSite& site)
    : target_(target), site_(site) {}

PrintStatement& PrintStatement::Str(std::string_view text) {
  FitRule(text.size());
  target_.WriteBytes(text, site_);
  return *this;
}

PrintStatement& PrintStatement::Num(int16_t number) {
  Text text = NumberItemText(number);
  FitRule(text.size());
  target_.WriteBytes(text, site_);
  return *this;
}

PrintStatement& PrintStatement::Tab(int16_t n) {
  int width = target_.Width();
  int target = std::max(n - 1, 0) % width;
  int current = target_.PrintColumn();
  // A column already passed can only be reached on the next line.
  if (target < current) {
    target_.WriteLineEnd(site_);
    current = 0;
  }
  if (target > current) target_.WriteBytes(std::string(target - current, ' '), site_);
  return *this;
}

void PrintStatement::End() {
  target_.WriteLineEnd(site_);
}

void PrintStatement::FitRule(size_t length) {
  if (!target_.AppliesFitRule() || length == 0) return;
  // The columns left on the line, counted from the print column up to the width; in the
  // pending-wrap state none are left, so every item but the empty one moves on.
  int column = target_.PrintColumn() + 1;
  if (column > 1 && length > static_cast<size_t>(target_.Width() + 1 - column)) {
    target_.WriteLineEnd(site_);
  }
}

void PrintLine(PrintTarget& target, std::string_view text, const CallSite& site) {
  PrintStatement(target, site).Str(text).End();
}

void PrintCentred(PrintTarget& target, std::string_view text, const CallSite& site) {
  PrintStatement(target, site)
      .Tab(CentringColumn(static_cast<int>(DisplayWidth(text))))
      .Str(text)
      .End();
}

}  // namespace qx
