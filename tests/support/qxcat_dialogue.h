// The steps of qxcat's dialogue in a pseudo-terminal that whole-run tests share: the questions
// before the first disk, the disk prompts, the key wait of the ending, and the terminal as the
// run leaves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/pty_screen.h"

namespace qx::test {

// Texts of the dialogue that tell which step the run has reached.
namespace Dialogue {
inline constexpr std::string_view kDriveQuestion = "(for example press A B C etc).";
inline constexpr std::string_view kFileCommentQuestion = "adding comments to your files.";
inline constexpr std::string_view kDiskCommentQuestion = "adding comments to your DISKS.";
inline constexpr std::string_view kTitlePrompt = "Enter a title for your catalog... ";
inline constexpr std::string_view kAnotherDiskQuestion = "Would you like to Process another disk";
inline constexpr std::string_view kKeyWait = "Hit any key to return to system";
}  // namespace Dialogue

// The answers to the four questions before the first disk.
struct DialogueAnswers {
  // The key pressed at the drive question.
  std::string drive = "a";
  // The key pressed at the file comment question ("y" asks for a comment per file).
  std::string fileComments = "n";
  // The key pressed at the disk comment question ("y" asks for a comment per disk).
  std::string diskComments = "n";
  // The title typed and ended with Enter; nothing leaves the title prompt to the test.
  std::optional<std::string> title = "";
};

// Answers each question once it shows; false (with a test failure that shows the screen)
// when one never shows.
bool AnswerQuestions(PtyScreen& screen, const DialogueAnswers& answers = {});

// Waits for the prompt to begin the disk of number and presses a key; false (with a test
// failure) when it never shows.
bool BeginDisk(PtyScreen& screen, int number);

// Waits for the another-disk question, declines it and waits for the run's end; nothing (with
// a test failure) when either never comes.
std::optional<ExitStatus> DeclineAnotherDisk(PtyScreen& screen);

// Answers the key wait of the ending, and waits for the run's end. Keys typed during the
// report's pause are dropped, so a key is sent again until the program has gone.
std::optional<ExitStatus> AnswerKeyWait(PtyScreen& screen);

// Checks that the run left the terminal as it found it: the normal screen, the cursor shown
// as a block in the terminal's default shape, no bracketed paste, the keypad and the cursor keys
// in their normal modes.
void ExpectTerminalRestored(const PtyScreen& screen);

}  // namespace qx::test
