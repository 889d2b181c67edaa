#include "platform/case_variants.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/thread_signals.h"

namespace qx {
namespace {

// Few enough variants are looked up on the calling thread alone: a thread costs more to start.
constexpr uint32_t kVariantsForThreads = 256;
constexpr uint32_t kMostThreads = 4;
constexpr uint32_t kNoVariant = UINT32_MAX;

// What the look-ups found: the least variant that is there, and whether one failed otherwise.
struct Search {
  std::atomic<uint32_t> found{kNoVariant};
  std::atomic<bool> failed{false};
};

// Writes into `variant` the way of writing numbered `smalls`: bit k, from the top, makes the
// k-th letter small.
void WriteVariant(std::string& variant, std::string_view name, const std::vector<size_t>& letters,
                  uint32_t smalls) {
  const size_t count = letters.size();
  for (size_t k = 0; k < count; ++k) {
    const bool small = (smalls >> (count - 1 - k)) & 1;
    const char capital = UpperAscii(name[letters[k]]);
    variant[letters[k]] = small ? static_cast<char>(capital | 0x20) : capital;
  }
}

// Looks up the variants from `first` to before `end`, until one is there or a lesser one was
// found elsewhere.
void LookUpRange(int dirFd, std::string_view name, const std::vector<size_t>& letters,
                 uint32_t first, uint32_t end, Search& search) {
  std::string variant(name);
  for (uint32_t smalls = first; smalls < end; ++smalls) {
    if (search.failed.load(std::memory_order_relaxed) ||
        search.found.load(std::memory_order_relaxed) < smalls) {
      return;
    }
    WriteVariant(variant, name, letters, smalls);
    struct stat entry;
    if (fstatat(dirFd, variant.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      uint32_t least = search.found.load();
      while (smalls < least && !search.found.compare_exchange_weak(least, smalls)) {
      }
      return;
    }
    if (errno != ENOENT) {
      search.failed = true;
      return;
    }
  }
}

}  // namespace

std::optional<std::string> FirstCaseVariantIn(int dirFd, std::string_view name,
                                              const std::vector<size_t>& letters) {
  const uint32_t variants = uint32_t{1} << letters.size();
  const uint32_t threads = variants >= kVariantsForThreads ? kMostThreads : 1;
  const uint32_t share = (variants + threads - 1) / threads;
  Search search;
  std::vector<std::thread> helpers;
  // Without a thread to be had, the rest is looked up here.
  uint32_t unshared = variants;
  {
    const ThreadSignalMask mask;
    for (uint32_t part = 1; part < threads; ++part) {
      const uint32_t first = part * share;
      const uint32_t end = std::min(variants, first + share);
      try {
        helpers.emplace_back(LookUpRange, dirFd, name, std::cref(letters), first, end,
                             std::ref(search));
      } catch (const std::system_error&) {
        unshared = first;
        break;
      }
    }
  }
  if (unshared < variants) LookUpRange(dirFd, name, letters, unshared, variants, search);
  LookUpRange(dirFd, name, letters, 0, std::min(variants, share), search);
  for (std::thread& helper : helpers)
    helper.join();
  if (search.failed) return std::nullopt;
  const uint32_t found = search.found;
  if (found == kNoVariant) return std::string();
  std::string variant(name);
  WriteVariant(variant, name, letters, found);
  return variant;
}

}  // namespace qx
