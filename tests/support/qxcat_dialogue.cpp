/*
 * Drives a program in a pseudo-terminal through its dialogue by waiting for a text on the emulated
 * screen and only then typing the answer to it. The functions share nothing but the PtyScreen, so
 * a test calls them in the order in which the program asks. A text that never shows adds a test
 * failure with a dump of the screen, and the caller learns of it from the result.
 */
#include "support/qxcat_dialogue.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

// Waits for text and then types key; false (with a test failure) when the text never shows.
bool Answer(PtyScreen& screen, std::string_view text, std::string_view key) {
  if (!screen.WaitForText(text)) {
    ADD_FAILURE() << "never shown: " << text << "\n" << screen.Dump();
    return false;
  }
  return screen.Send(key);
}

}  // namespace

bool AnswerQuestions(PtyScreen& screen, const DialogueAnswers& answers) {
  // The chain stops at the first question that fails, so no later key is typed at the wrong
  // prompt.
  if (!Answer(screen, Dialogue::kDriveQuestion, answers.drive) ||
      !Answer(screen, Dialogue::kFileCommentQuestion, answers.fileComments) ||
      !Answer(screen, Dialogue::kDiskCommentQuestion, answers.diskComments)) {
    return false;
  }
  // An empty title is not a missing one: the default "" reaches the last line and sends a bare
  // carriage return.
  if (!answers.title) {
    if (screen.WaitForText(Dialogue::kTitlePrompt)) return true;
    ADD_FAILURE() << "never shown: " << Dialogue::kTitlePrompt << "\n" << screen.Dump();
    return false;
  }
  return Answer(screen, Dialogue::kTitlePrompt, *answers.title + "\r");
}

bool BeginDisk(PtyScreen& screen, int number) {
  return Answer(
      screen, "Press any key to begin processing of Disk " + std::to_string(number) + " ...", " ");
}

std::optional<ExitStatus> DeclineAnotherDisk(PtyScreen& screen) {
  if (!Answer(screen, Dialogue::kAnotherDiskQuestion, "n")) return std::nullopt;
  std::optional<ExitStatus> status = screen.WaitExit();
  if (!status) ADD_FAILURE() << "the run did not end\n" << screen.Dump();
  return status;
}

std::optional<ExitStatus> AnswerKeyWait(PtyScreen& screen) {
  std::optional<ExitStatus> status;
  // At most 20 waits of 500 ms, so about 10 seconds in all.
  for (int tries = 0; tries < 20 && !status; ++tries) {
    // Once the terminal is closed no key is sent, but WaitExit is still needed to get the status.
    if (!screen.Closed()) screen.Send(" ");
    status = screen.WaitExit(std::chrono::milliseconds(500));
  }
  if (!status) ADD_FAILURE() << "the run did not end at the key wait\n" << screen.Dump();
  return status;
}

void ExpectTerminalRestored(const PtyScreen& screen) {
  EXPECT_FALSE(screen.AltScreen()) << screen.Dump();
  EXPECT_TRUE(screen.CursorVisible()) << screen.Dump();
  EXPECT_EQ(screen.Shape(), CursorShape::kBlock) << screen.Dump();
  // Both -1 (no style sent) and 0 (default put back) pass; a style from 1 up fails.
  EXPECT_LE(screen.LastCursorStyle(), 0) << "the terminal's default shape\n" << screen.Dump();
  EXPECT_FALSE(screen.BracketedPaste()) << screen.Dump();
  EXPECT_FALSE(screen.KeypadApplicationMode()) << screen.Dump();
  EXPECT_FALSE(screen.CursorKeysApplicationMode()) << screen.Dump();
}

}  // namespace qx::test
