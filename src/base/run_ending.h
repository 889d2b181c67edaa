// The ways a run ends: a numbered or fatal failure, the break, or the normal end.
// Each is thrown as a RunEnding and caught only by the program's ending sequence, so a
// failing operation never returns to its caller and every RAII guard on the way unwinds.
#pragma once

#include <cstdint>
#include <source_location>

namespace qx {

// The statement that called a service; services take it as a defaulted last argument.
using CallSite = std::source_location;

// Failure numbers raised by this system, with the break and the fatal start-up failure.
enum FailureNumber : uint16_t {
  kNoFailure = 0,
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceFault = 25,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
  kBreak = 0x800D,
  kFirstUnlocatedFatal = 0x9800,  // fatal failures reported without location or key wait
  kRunTimeInitialization = 0x9801,
};

// Two 16-bit values naming a statement: a hash of its source file and column, and its line.
struct FailureLocation {
  uint16_t segment = 0;  // identifies the source file and the statement's column
  uint16_t offset = 0;   // the line within that file
  bool operator==(const FailureLocation&) const = default;
};

// Gives the location of a call site; the same statement always gives the same value.
FailureLocation LocationOf(const CallSite& site);

// What unwinds the run: the failure number (0 for the normal end) and where it was raised.
struct RunEnding {
  uint16_t number = kNoFailure;  // failure number, kBreak, or 0 for the normal end
  FailureLocation location;      // the calling statement of the failing service
  int signal = 0;                // the host signal that ended the run, or 0
  int status = 0;                // the exit status of a normal end
};

// Abandons the current operation and ends the run with the failure report of `number`.
[[noreturn]] void RaiseFailure(uint16_t number, const CallSite& site = CallSite::current());

// Ends the run through the break ending; the caller has already emptied the type-ahead.
[[noreturn]] void BreakEnding(const CallSite& site = CallSite::current());

// Ends the run because the host sent a termination signal: nothing is reported.
[[noreturn]] void SignalEnding(int signal);

// Ends the run normally: nothing is reported. The exit status is `status`: 0, or 3 when some
// entries could not be read.
[[noreturn]] void EndProgram(int status = 0);

}  // namespace qx
