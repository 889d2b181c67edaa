#include "base/user_waits.h"

#include <atomic>

namespace qx {
namespace {

// Relaxed is enough: the count is only compared with itself on the thread that lists the disk.
std::atomic<uint64_t> waits{0};

}  // namespace

void CountUserWait() {
  waits.fetch_add(1, std::memory_order_relaxed);
}

uint64_t UserWaits() {
  return waits.load(std::memory_order_relaxed);
}

}  // namespace qx
