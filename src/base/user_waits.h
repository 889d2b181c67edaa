// The keys the run has taken from the user: anything outside the program (a medium pulled out,
// another disk put in) may have changed while the user was being asked.
#pragma once

#include <cstdint>

namespace qx {

// Counts one key taken from the user (a single key, a key of a line, a key polled for).
void CountUserWait();

// How many keys the run has taken from the user so far; a change tells that it has waited.
uint64_t UserWaits();

}  // namespace qx
