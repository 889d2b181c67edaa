/*
 * Swaps the calling thread's signal mask for the object's lifetime.
 */
#include "base/thread_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace qx {

ThreadSignalMask::ThreadSignalMask() {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int signal : {SIGTTIN, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
    sigdelset(&blocked, signal);
  // SIG_SETMASK replaces the whole mask, so the listed signals become unblocked even if they were
  // blocked before.
  pthread_sigmask(SIG_SETMASK, &blocked, &before_);
}

ThreadSignalMask::~ThreadSignalMask() {
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace qx
