// The termination signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT and every other signal that ends a
// process by default) as the run sees them: a flag that the handlers set, and a wake-up
// descriptor that becomes readable when any handler has run, so that a wait on input or on a
// child sees a signal that came just before it began.
#pragma once

namespace qx {

// Creates the wake-up pipe once; called before any handler is installed.
void OpenWakePipe();

// Notes a termination signal (the first one wins) and wakes every wait; async-signal-safe.
void NoteTerminationSignal(int signal);

// Wakes every wait without noting a termination; async-signal-safe.
void WakeWaiters();

// The read end of the wake-up pipe, or -1 when there is none; a wait adds it to its poll set.
int WakeFd();

// Empties the wake-up pipe after a wait has seen it readable.
void DrainWakeFd();

// The termination signal that has arrived, or 0.
int PendingTerminationSignal();

// Ends the run through the signal ending if a termination signal has arrived.
void CheckTerminationSignal();

}  // namespace qx
