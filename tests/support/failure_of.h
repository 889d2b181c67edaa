// Running a piece of the system that may end the run, and telling which failure it raised.
#pragma once

#include <cstdint>
#include <functional>

#include "base/run_ending.h"

namespace qx::test {

// The failure number that action raises, or 0 (kNoFailure) when it returns.
inline uint16_t FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunEnding& ending) {
    return ending.number;
  }
  return 0;
}

}  // namespace qx::test

namespace qx {

// The tests of the system's own layers live in qx and name the catcher without the prefix.
using test::FailureOf;

}  // namespace qx
