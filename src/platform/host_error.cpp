#include "platform/host_error.h"

#include <cerrno>

namespace qx {
namespace {

// One row of the table: a host error and its failure number.
struct HostErrorRow {
  int error;
  uint16_t failure;
};

// The reasons a host gives, in the sense of the failure numbers: a refused access is 75 (a
// link where none is followed among them), a write-protected medium or a lock held elsewhere
// is 70, a full medium 61, no descriptor left 67, a broken device 57, a device that is not
// there 68, a medium that is not in 71.
// ENOENT is not listed: it depends on which part of the path is missing.
constexpr HostErrorRow kHostErrors[] = {
    {ENOTDIR, kPathNotFound},
    {EACCES, kPathFileAccessError},
    {EPERM, kPathFileAccessError},
    {EISDIR, kPathFileAccessError},
    {ELOOP, kPathFileAccessError},
    {EROFS, kPermissionDenied},
    {EWOULDBLOCK, kPermissionDenied},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {EFBIG, kDiskFull},
    {EMFILE, kTooManyFiles},
    {ENFILE, kTooManyFiles},
    {EIO, kDeviceIoError},
    {ENXIO, kDeviceUnavailable},
    {ENODEV, kDeviceUnavailable},
    {ENOMEDIUM, kDiskNotReady},
    {ENAMETOOLONG, kBadFileName},
};

}  // namespace

uint16_t FailureOfHostError(int error, uint16_t otherwise, HostPathPart part) {
  if (error == ENOENT) return part == HostPathPart::kFile ? kFileNotFound : kPathNotFound;
  for (const HostErrorRow& row : kHostErrors) {
    if (row.error == error) return row.failure;
  }
  return otherwise;
}

void RaiseHostError(int error, uint16_t otherwise, const CallSite& site, HostPathPart part) {
  RaiseFailure(FailureOfHostError(error, otherwise, part), site);
}

}  // namespace qx
