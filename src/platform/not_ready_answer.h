// The question put to the user when a drive is not ready: "Abort, Retry, Fail?" and one
// key, so that a stick can be put in and the listing tried again.
#pragma once

#include "console/console.h"

namespace qx {

// What the user chose for a drive that is not ready.
enum class NotReadyAnswer { kAbort, kRetry, kFail };

// Whether the run can put a question to someone: its keys come from a terminal and its screen
// is shown on one. Otherwise (batch use) nobody would see the question or answer it.
bool AnswersComeFromTheUser();

// Writes "Abort, Retry, Fail?" in the text window and reads one key without echo, the
// type-ahead dropped first. A, R or F, in either case, is the answer; any other key asks
// again on the next line. The key typed is shown after the question and the line ended.
NotReadyAnswer AskAbortRetryFail(Console& console);

}  // namespace qx
