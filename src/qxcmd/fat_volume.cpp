#include "qxcmd/fat_volume.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qx {
namespace {

constexpr size_t kSpanBits = 16;         // FAT spans of 64 KiB
constexpr size_t kCachedSpans = 16;      // 1 MiB of the FAT kept at a time
constexpr size_t kCountChunk = 1 << 20;  // the free count reads the FAT a MiB at a time
constexpr uint32_t kMaxDirectoryBytes = 65536 * 32;
constexpr uint32_t kMaxRunBytes = 1 << 20;
constexpr uint32_t kMaxClusterCount = 0x0FFFFFF5;

uint32_t U16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

uint32_t U32(std::string_view bytes, size_t at) {
  return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

bool PowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The bytes of a FAT that hold the entries of clusters 0 to `entries` - 1.
uint64_t FatBytesFor(FatType type, uint64_t entries) {
  switch (type) {
    case FatType::kFat12:
      return (entries * 3 + 1) / 2;
    case FatType::kFat16:
      return entries * 2;
    case FatType::kFat32:
      break;
  }
  return entries * 4;
}

// Reads the extended boot record at `at` (its signature byte) into `layout`.
void ReadExtendedBootRecord(std::string_view sector, size_t at, FatLayout& layout) {
  uint8_t signature = static_cast<uint8_t>(sector[at]);
  if (signature != 0x29 && signature != 0x28) return;
  layout.serialNumber = U32(sector, at + 1);
  // Only the longer record of signature 0x29 holds a label.
  if (signature == 0x29) layout.bootLabel = std::string(sector.substr(at + 5, 11));
}

// Whether MBR partition type `type` is one of a FAT volume.
bool IsFatPartitionType(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

}  // namespace

std::string_view FatErrorText(FatError error) {
  switch (error) {
    case FatError::kNone:
      return "read";
    case FatError::kReadFailed:
      return "read error";
    case FatError::kNotFat:
      return "not a FAT volume";
    case FatError::kDamaged:
      break;
  }
  return "damaged FAT volume";
}

std::optional<FatLayout> ParseFatBootSector(std::string_view sector, uint64_t volumeOffset,
                                            uint64_t fileSize) {
  if (sector.size() < 512) return std::nullopt;
  uint32_t bytesPerSector = U16(sector, 11);
  uint32_t sectorsPerCluster = static_cast<uint8_t>(sector[13]);
  uint32_t reserved = U16(sector, 14);
  uint32_t fats = static_cast<uint8_t>(sector[16]);
  uint32_t rootEntries = U16(sector, 17);
  uint64_t totalSectors = U16(sector, 19) != 0 ? U16(sector, 19) : U32(sector, 32);
  uint64_t fatSectors = U16(sector, 22) != 0 ? U16(sector, 22) : U32(sector, 36);
  if (!PowerOfTwo(bytesPerSector) || bytesPerSector < 512 || bytesPerSector > 4096) return {};
  if (!PowerOfTwo(sectorsPerCluster) || reserved == 0 || fats == 0 || fatSectors == 0) return {};
  uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  uint64_t metaSectors = reserved + fats * fatSectors + rootSectors;
  if (totalSectors <= metaSectors) return std::nullopt;
  uint64_t clusters = (totalSectors - metaSectors) / sectorsPerCluster;
  if (clusters == 0 || clusters > kMaxClusterCount) return std::nullopt;

  FatLayout layout;
  // The FAT type follows from the cluster count alone, as the FAT rules define it.
  layout.type = clusters < 4085    ? FatType::kFat12
                : clusters < 65525 ? FatType::kFat16
                                   : FatType::kFat32;
  bool fat32 = layout.type == FatType::kFat32;
  if (fat32 != (rootEntries == 0)) return std::nullopt;
  layout.volumeOffset = volumeOffset;
  layout.bytesPerSector = bytesPerSector;
  layout.clusterBytes = bytesPerSector * sectorsPerCluster;
  layout.clusterCount = static_cast<uint32_t>(clusters);
  layout.fatBytes = fatSectors * bytesPerSector;
  if (layout.fatBytes < FatBytesFor(layout.type, clusters + 2)) return std::nullopt;
  uint64_t fatIndex = 0;
  if (fat32 && (U16(sector, 40) & 0x80) != 0) fatIndex = U16(sector, 40) & 0x0F;
  if (fatIndex >= fats) return std::nullopt;
  layout.fatOffset =
      volumeOffset + uint64_t{reserved} * bytesPerSector + fatIndex * layout.fatBytes;
  layout.rootOffset = volumeOffset + (reserved + fats * fatSectors) * bytesPerSector;
  layout.rootBytes = rootEntries * 32;
  layout.dataOffset = volumeOffset + metaSectors * bytesPerSector;
  if (fat32) {
    layout.rootCluster = U32(sector, 44) & 0x0FFFFFFF;
    if (layout.rootCluster < 2 || layout.rootCluster - 2 >= clusters) return std::nullopt;
  }
  // The FATs, the root directory and the first cluster must lie in the file; clusters past its
  // end (a cut image) are found damaged when a chain reaches them.
  if (layout.dataOffset + layout.clusterBytes > fileSize) return std::nullopt;
  ReadExtendedBootRecord(sector, fat32 ? 66 : 38, layout);
  return layout;
}

FatVolume::FatVolume(UniqueFd fd, uint64_t fileSize, FatLayout layout)
    : fd_(std::move(fd)), fileSize_(fileSize), layout_(std::move(layout)), spans_(kCachedSpans) {}

FatVolume::Opening FatVolume::Open(UniqueFd fd) {
  Opening opening;
  off_t end = ::lseek(fd.Get(), 0, SEEK_END);
  if (end < 0) {
    opening.error = FatError::kReadFailed;
    opening.readErrno = errno;
    return opening;
  }
  auto fileSize = static_cast<uint64_t>(end);
  FatVolume probe(std::move(fd), fileSize, FatLayout{});
  std::string sector;
  auto readSector = [&](uint64_t offset) {
    if (offset + 512 > fileSize) return FatError::kNotFat;
    return probe.ReadAt(offset, 512, sector);
  };
  auto opened = [&](const FatLayout& layout) {
    opening.volume.reset(new FatVolume(std::move(probe.fd_), fileSize, layout));
    return std::move(opening);
  };
  opening.error = readSector(0);
  if (opening.error == FatError::kReadFailed) opening.readErrno = probe.readErrno_;
  if (opening.error != FatError::kNone) return opening;
  if (auto layout = ParseFatBootSector(sector, 0, fileSize)) return opened(*layout);

  opening.error = FatError::kNotFat;
  if (static_cast<uint8_t>(sector[510]) != 0x55 || static_cast<uint8_t>(sector[511]) != 0xAA)
    return opening;
  std::string table = sector.substr(446, 64);
  // A partition of a FAT type comes first; then any partition whose boot sector is FAT's.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t entry = 0; entry < 4; ++entry) {
      uint8_t type = static_cast<uint8_t>(table[entry * 16 + 4]);
      if (type == 0 || IsFatPartitionType(type) != (pass == 0)) continue;
      uint64_t offset = uint64_t{U32(table, entry * 16 + 8)} * 512;
      FatError error = readSector(offset);
      if (error == FatError::kReadFailed) {
        opening.error = error;
        opening.readErrno = probe.readErrno_;
        return opening;
      }
      if (error != FatError::kNone) continue;
      if (auto layout = ParseFatBootSector(sector, offset, fileSize)) {
        opening.error = FatError::kNone;
        return opened(*layout);
      }
    }
  }
  return opening;
}

FatError FatVolume::ReadAt(uint64_t offset, size_t size, std::string& out) {
  if (offset > fileSize_ || size > fileSize_ - offset) return FatError::kDamaged;
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got =
        ::pread(fd_.Get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readErrno_ = errno;
      return FatError::kReadFailed;
    }
    // The file shrank since it was opened: what was there is gone.
    if (got == 0) return FatError::kDamaged;
    done += static_cast<size_t>(got);
  }
  return FatError::kNone;
}

FatError FatVolume::FatEntryOf(uint32_t cluster, uint32_t& value) {
  uint64_t at = FatBytesFor(layout_.type, cluster);
  if (layout_.type == FatType::kFat12) at = cluster + cluster / 2;
  uint64_t index = at >> kSpanBits;
  auto span = std::find_if(spans_.begin(), spans_.end(),
                           [&](const FatSpan& cached) { return cached.index == index; });
  if (span == spans_.end()) {
    span = spans_.begin() + static_cast<ptrdiff_t>(nextSpan_);
    nextSpan_ = (nextSpan_ + 1) % spans_.size();
    uint64_t start = index << kSpanBits;
    size_t length =
        static_cast<size_t>(std::min<uint64_t>(uint64_t{1} << kSpanBits, layout_.fatBytes - start));
    span->index = UINT64_MAX;
    FatError error = ReadAt(layout_.fatOffset + start, length, span->bytes);
    if (error != FatError::kNone) return error;
    span->index = index;
  }
  // An entry never straddles two spans: FAT12's whole FAT fits in the first one.
  size_t place = static_cast<size_t>(at & ((uint64_t{1} << kSpanBits) - 1));
  const std::string& bytes = span->bytes;
  switch (layout_.type) {
    case FatType::kFat12:
      value = U16(bytes, place);
      value = (cluster & 1) != 0 ? value >> 4 : value & 0xFFF;
      break;
    case FatType::kFat16:
      value = U16(bytes, place);
      break;
    case FatType::kFat32:
      value = U32(bytes, place) & 0x0FFFFFFF;
      break;
  }
  return FatError::kNone;
}

bool FatVolume::EndsChain(uint32_t value) const {
  switch (layout_.type) {
    case FatType::kFat12:
      return value >= 0xFF8;
    case FatType::kFat16:
      return value >= 0xFFF8;
    case FatType::kFat32:
      break;
  }
  return value >= 0x0FFFFFF8;
}

FatError FatVolume::BytesFree(uint64_t& bytes) {
  if (!bytesFree_) {
    uint64_t entries = uint64_t{layout_.clusterCount} + 2;
    uint64_t needed = FatBytesFor(layout_.type, entries);
    uint64_t entryBytes = layout_.type == FatType::kFat16 ? 2 : 4;
    // FAT12 packs two entries in three bytes: its whole FAT (at most 6 KiB) is one chunk.
    uint64_t chunk = layout_.type == FatType::kFat12 ? needed : kCountChunk;
    uint64_t free = 0;
    std::string fat;
    for (uint64_t start = 0; start < needed; start += chunk) {
      size_t length = static_cast<size_t>(std::min(chunk, needed - start));
      FatError error = ReadAt(layout_.fatOffset + start, length, fat);
      if (error != FatError::kNone) return error;
      if (layout_.type == FatType::kFat12) {
        for (uint32_t cluster = 2; cluster < entries; ++cluster) {
          uint32_t pair = U16(fat, cluster + cluster / 2);
          free += ((cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF) == 0;
        }
        continue;
      }
      for (uint64_t place = 0; place + entryBytes <= length; place += entryBytes) {
        uint64_t cluster = (start + place) / entryBytes;
        uint32_t value = entryBytes == 2 ? U16(fat, place) : U32(fat, place) & 0x0FFFFFFF;
        free += cluster >= 2 && value == 0;
      }
    }
    bytesFree_ = free * layout_.clusterBytes;
  }
  bytes = *bytesFree_;
  return FatError::kNone;
}

FatError FatVolume::ReadDirectory(uint32_t firstCluster, const DirectoryBytesSink& sink) {
  if (firstCluster == kFatRootCluster && layout_.type != FatType::kFat32) {
    FatError error = ReadAt(layout_.rootOffset, layout_.rootBytes, buffer_);
    if (error == FatError::kNone) sink(buffer_);
    return error;
  }
  uint32_t cluster = firstCluster == kFatRootCluster ? layout_.rootCluster : firstCluster;
  if (!InRange(cluster)) return FatError::kDamaged;
  // A chain longer than a directory may be, or than the volume has clusters, loops or is
  // damaged; either way it is not followed further.
  uint32_t limit = std::min(layout_.clusterCount,
                            std::max<uint32_t>(1, kMaxDirectoryBytes / layout_.clusterBytes));
  uint32_t runStart = cluster;
  uint32_t runLength = 1;
  // Contiguous clusters are read as one run; a run is handed on before a bad link after it is
  // reported, since the directory may end inside it.
  auto flush = [&]() {
    uint64_t offset = layout_.dataOffset + uint64_t{runStart - 2} * layout_.clusterBytes;
    FatError error = ReadAt(offset, size_t{runLength} * layout_.clusterBytes, buffer_);
    if (error != FatError::kNone) return std::make_pair(error, false);
    return std::make_pair(FatError::kNone, sink(buffer_));
  };
  for (uint32_t visited = 1;; ++visited) {
    uint32_t next = 0;
    FatError error = FatEntryOf(cluster, next);
    if (error != FatError::kNone) return error;
    bool ends = EndsChain(next);
    bool broken = !ends && (!InRange(next) || visited >= limit);
    if (!ends && !broken && next == cluster + 1 &&
        uint64_t{runLength + 1} * layout_.clusterBytes <= kMaxRunBytes) {
      ++runLength;
      cluster = next;
      continue;
    }
    auto [readError, wantsMore] = flush();
    if (readError != FatError::kNone) return readError;
    if (!wantsMore || ends) return FatError::kNone;
    if (broken) return FatError::kDamaged;
    cluster = runStart = next;
    runLength = 1;
  }
}

}  // namespace qx
