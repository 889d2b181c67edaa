// Host errors as failure numbers: the one table that turns an errno value from a file,
// directory or process call into the failure number that ends the run.
#pragma once

#include <cstdint>

#include "base/run_ending.h"

namespace qx {

// Which part of a path a host error is about: the named file itself or a directory on the
// way to it. A missing file and a missing directory are different failures.
enum class HostPathPart : uint8_t { kFile, kDirectory };

// The failure of a short write: the host took fewer bytes than asked, so the disk is full.
inline constexpr uint16_t kShortWriteFailure = kDiskFull;

// The failure number for host error `error`; `otherwise` for an error the table does not list.
uint16_t FailureOfHostError(int error, uint16_t otherwise, HostPathPart part = HostPathPart::kFile);

// Raises the failure of host error `error` (see FailureOfHostError) at site.
[[noreturn]] void RaiseHostError(int error, uint16_t otherwise, const CallSite& site,
                                 HostPathPart part = HostPathPart::kFile);

}  // namespace qx
