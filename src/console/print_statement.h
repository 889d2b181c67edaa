// Print statements: string, number and tab items sent to one target (the screen or a
// file channel) and closed by a line end or continued.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/run_ending.h"

namespace qx {

// Where a print statement writes: the screen or an output file channel.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  // The channel width: 80 for the screen, 255 (no limit) for a file channel.
  virtual int Width() const = 0;
  // The 0-based print column: 0 to 80 on the screen (80 is the pending wrap), 0 to 255 on a file.
  virtual int PrintColumn() const = 0;
  // Whether an item that does not fit moves to the next line first (the screen only).
  virtual bool AppliesFitRule() const = 0;
  // Writes bytes as characters: on the screen by write character, on a file into its buffer.
  virtual void WriteBytes(std::string_view bytes, const CallSite& site) = 0;
  // Writes the target's line end: a new line on the screen, CR LF on a file.
  virtual void WriteLineEnd(const CallSite& site) = 0;
};

// One print statement; items are applied as they are added, and the statement ends with
// End() (a line end) or by going out of scope with the line continued.
class PrintStatement {
 public:
  // Starts a statement on target; site is the statement that failures are located at.
  explicit PrintStatement(PrintTarget& target, const CallSite& site = CallSite::current());
  // A string item: the fit rule, then the bytes.
  PrintStatement& Str(std::string_view text);
  // A number item: the fit rule, then the number's text and a trailing blank.
  PrintStatement& Num(int16_t number);
  // A tab item to 1-based column n by the tab rule.
  PrintStatement& Tab(int16_t n);
  // Closes the statement with the line end.
  void End();

 private:
  void FitRule(size_t length);

  PrintTarget& target_;
  CallSite site_;
};

// Prints text and ends the line: the commonest statement of the dialogue.
void PrintLine(PrintTarget& target, std::string_view text,
               const CallSite& site = CallSite::current());

// Prints text at its centring column, from the start of a line, and ends the line; the text's
// width is its characters as a terminal shows them.
void PrintCentred(PrintTarget& target, std::string_view text,
                  const CallSite& site = CallSite::current());

}  // namespace qx
