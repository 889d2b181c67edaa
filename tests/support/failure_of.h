// Running a piece of the system that may end the run, and telling which failure it raised.
#pragma once

#include <cstdint>
#include <functional>

#include "base/run_ending.h"

namespace qx {

// The failure number that action raises, or 0 when it returns.
inline uint16_t FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunEnding& ending) {
    return ending.number;
  }
  return 0;
}

}  // namespace qx
