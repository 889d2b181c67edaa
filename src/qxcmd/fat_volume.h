// A FAT12, FAT16 or FAT32 volume read straight from an image file or a block device: its boot
// sector (behind a partition table or not), its FAT and the cluster chains of its directories.
// Everything read is outside input: no value on the disk makes it read outside the file, loop
// or hold more than the volume's own size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace qx {

// The width of a volume's FAT entries, from its cluster count.
enum class FatType : uint8_t { kFat12, kFat16, kFat32 };

// Why a volume or one of its directories could not be read.
enum class FatError : uint8_t {
  kNone,        // read
  kReadFailed,  // the file or device gave an error (see FatVolume::ReadErrno)
  kNotFat,      // no boot sector of a FAT volume, bare or in a partition
  kDamaged,     // a cluster chain or a region that the volume's own values rule out
};

// A few words on `error` for a message.
std::string_view FatErrorText(FatError error);

// The layout of a volume as its boot sector gives it, every offset in bytes from the start of
// the file.
struct FatLayout {
  FatType type = FatType::kFat12;
  uint64_t volumeOffset = 0;  // the boot sector
  uint32_t bytesPerSector = 0;
  uint32_t clusterBytes = 0;             // bytes per cluster
  uint64_t fatOffset = 0;                // the FAT that is read (the first, or FAT32's active one)
  uint64_t fatBytes = 0;                 // the size of one FAT
  uint64_t rootOffset = 0;               // the fixed root directory of FAT12 and FAT16
  uint32_t rootBytes = 0;                // its size; 0 on FAT32
  uint32_t rootCluster = 0;              // FAT32's root directory; 0 otherwise
  uint64_t dataOffset = 0;               // cluster 2
  uint32_t clusterCount = 0;             // clusters 2 to clusterCount + 1 hold data
  std::optional<uint32_t> serialNumber;  // the volume ID of the extended boot record
  std::string bootLabel;                 // its 11 label bytes as stored; empty without one
};

// The layout of the FAT volume whose boot sector is `sector` (at least 512 bytes) at
// `volumeOffset` in a file of `fileSize` bytes; nothing when the values are not those of a
// FAT volume or its FATs, root directory or first cluster lie beyond the file.
std::optional<FatLayout> ParseFatBootSector(std::string_view sector, uint64_t volumeOffset,
                                            uint64_t fileSize);

// The first cluster that stands for the root directory in a directory entry (".." of a folder
// in the root).
inline constexpr uint32_t kFatRootCluster = 0;

// The bytes of a directory, given a run of contiguous clusters at a time; false stops the read.
using DirectoryBytesSink = std::function<bool(std::string_view bytes)>;

// An open FAT volume. Reads with pread only, FAT sectors in spans of 64 KiB kept in a small
// cache, and a directory's contiguous clusters in one read.
class FatVolume {
 public:
  // A volume opened, or why it could not be.
  struct Opening {
    std::unique_ptr<FatVolume> volume;  // when opened
    FatError error = FatError::kNone;
    int readErrno = 0;  // for kReadFailed
  };

  // Opens the FAT volume in `fd` (an image file or a block device): a bare volume, or the first
  // partition of a FAT type in its MBR partition table whose boot sector is valid, else the
  // first partition whose boot sector is valid.
  static Opening Open(UniqueFd fd);

  // The volume's layout.
  const FatLayout& Layout() const { return layout_; }

  // The free space: the free clusters of the FAT times the cluster size; counted once.
  FatError BytesFree(uint64_t& bytes);

  // Gives `sink` the bytes of the directory whose first cluster is `firstCluster`
  // (kFatRootCluster for the root) until its chain ends or the sink says stop. A chain that
  // leaves the volume, meets a free or bad cluster, loops, or grows past 2 MiB (65,536 entries,
  // more than any FAT directory may hold) is kDamaged.
  FatError ReadDirectory(uint32_t firstCluster, const DirectoryBytesSink& sink);

  // The errno of the last read that failed.
  int ReadErrno() const { return readErrno_; }

  // The size of the file or device in bytes.
  uint64_t FileSize() const { return fileSize_; }

 private:
  FatVolume(UniqueFd fd, uint64_t fileSize, FatLayout layout);

  // Reads `size` bytes at `offset`, which lie inside the file.
  FatError ReadAt(uint64_t offset, size_t size, std::string& out);

  // The FAT entry of `cluster` (2 to clusterCount + 1), its chain's next link.
  FatError FatEntryOf(uint32_t cluster, uint32_t& value);

  // Whether `cluster` lies in the data region.
  bool InRange(uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < layout_.clusterCount;
  }

  // Whether a FAT entry's value ends a chain.
  bool EndsChain(uint32_t value) const;

  // One span of the FAT as read.
  struct FatSpan {
    uint64_t index = UINT64_MAX;  // the span's number from the FAT's start
    std::string bytes;
  };

  UniqueFd fd_;
  uint64_t fileSize_;
  FatLayout layout_;
  std::vector<FatSpan> spans_;  // the cache, replaced in turn
  size_t nextSpan_ = 0;         // the slot that the next span replaces
  std::string buffer_;          // directory clusters as read
  std::optional<uint64_t> bytesFree_;
  int readErrno_ = 0;
};

}  // namespace qx
