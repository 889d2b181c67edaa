/*
 * Settles once per disk which interpreter runs its commands, and checks that a listing reads the
 * disk's own volume. RunCommand calls ConfirmDisk before it spawns an interpreter and HoldsTheDisk
 * after; a mismatch found afterwards leads back to ConfirmDisk, which asks the user. Both go
 * through Check.
 */
#include "platform/drive_session.h"

#include "platform/builtin_interpreter.h"
#include "platform/interpreter_output.h"
#include "platform/not_ready_answer.h"
#include "qxcmd/directory_reader.h"
#include "qxcmd/parsed_command.h"

namespace qx {

void DriveSession::StartDisk() {
  commands_.StartDisk();
  builtInForDisk_ = UsesBuiltInInterpreter();
}

void DriveSession::EndDisk() {
  commands_.EndDisk();
  builtInForDisk_.reset();
}

bool DriveSession::RunsCommandsBuiltIn() const {
  // A settled false counts too: only an empty optional, before StartDisk or after EndDisk, asks
  // the environment.
  return builtInForDisk_ ? *builtInForDisk_ : UsesBuiltInInterpreter();
}

bool DriveSession::HoldsTheDisk(std::string_view command, const CallSite& site) {
  const ParsedCommand parsed = ParseCommand(command);
  // Only a DIR that names a drive is checked; any other command passes without a look-up.
  if (parsed.kind != CommandKind::kDir || parsed.drive == 0) return true;
  DriveRoot drive;
  return Check(parsed.drive, drive, site) != DiskCheck::kOtherDisk;
}

DiskCheck DriveSession::Check(char letter, DriveRoot& drive, const CallSite& site) {
  try {
    return commands_.CheckDisk(letter, drive);
  } catch (const TooManyOpenFiles&) {
    RaiseFailure(kTooManyFiles, site);
  }
}

bool DriveSession::ConfirmDisk(Console& console, std::string_view command, const CallSite& site) {
  const ParsedCommand parsed = ParseCommand(command);
  if (parsed.kind != CommandKind::kDir || parsed.drive == 0) return true;
  for (;;) {
    DriveRoot drive;
    // A drive that is not ready is the interpreter's to report, as it reports everything else.
    if (Check(parsed.drive, drive, site) != DiskCheck::kOtherDisk) return true;
    console.Present();
    bool afterCr = false;
    ShowOutput(console.GetScreen(), OtherDiskMessage(drive.letter) + "\r\n", afterCr);
    const NotReadyAnswer answer =
        AnswersComeFromTheUser() ? AskAbortRetryFail(console) : NotReadyAnswer::kAbort;
    if (answer == NotReadyAnswer::kAbort) RaiseFailure(kDiskNotReady, site);
    // Retry is the answer left, so the loop checks the drive again.
    if (answer == NotReadyAnswer::kFail) return false;
  }
}

}  // namespace qx
