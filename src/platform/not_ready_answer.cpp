#include "platform/not_ready_answer.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include "base/is_terminal.h"

namespace qx {
namespace {

constexpr std::string_view kQuestion = "Abort, Retry, Fail?";

// The answer that key gives, if it gives one.
std::optional<NotReadyAnswer> AnswerOf(char key) {
  switch (key) {
    case 'A':
    case 'a':
      return NotReadyAnswer::kAbort;
    case 'R':
    case 'r':
      return NotReadyAnswer::kRetry;
    case 'F':
    case 'f':
      return NotReadyAnswer::kFail;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool AnswersComeFromTheUser() {
  // Standard input and output stay what they were at the start for the whole run.
  static const bool fromTheUser = IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO);
  return fromTheUser;
}

NotReadyAnswer AskAbortRetryFail(Console& console) {
  Screen& screen = console.GetScreen();
  for (;;) {
    for (char c : kQuestion)
      screen.WriteChar(static_cast<uint8_t>(c));
    // Keys pressed before the question could be seen were meant for something else: the
    // key that began the disk, or a key held down. The drop comes before the question is
    // shown, so that no key pressed after seeing it is lost.
    console.DropTypeAhead();
    const char key = console.SingleKey()[0];
    // The key is shown as typed; control and extended keys have nothing to show.
    if (key >= ' ' && key <= '~') screen.WriteChar(static_cast<uint8_t>(key));
    screen.NewLine();
    if (std::optional<NotReadyAnswer> answer = AnswerOf(key)) return *answer;
  }
}

}  // namespace qx
